// Resource numbers of the restore dialog: its template and control IDs.
#pragma once

#include "toolkit/dialog_template.h"

inline constexpr int IDD_RESTORE_DIALOG = 103;

inline constexpr int IDC_RS_LABEL_IMAGE = 1101;
inline constexpr int IDC_RS_IMAGE_PATH = 1102;
inline constexpr int IDC_RS_CHOOSE = 1103;
inline constexpr int IDC_RS_IMAGE_FACTS = 1104;
inline constexpr int IDC_RS_LABEL_TARGETS = 1105;
inline constexpr int IDC_RS_SHOW_ALL = 1106;
inline constexpr int IDC_RS_NO_CARDS = 1107;
inline constexpr int IDC_RS_VERIFY = 1108;
inline constexpr int IDC_RS_WRITE = 1109;
inline constexpr int IDC_RS_PREVIOUS = 1110;  // the card list's pages, when there are more disks than rows
inline constexpr int IDC_RS_NEXT = 1111;

// The rows of the card list: a check box, its state (progress, then verdict) and its progress bar.
inline constexpr int kRestoreRows = 6;
inline constexpr int IDC_RS_CARD0 = 1120;   // .. + kRestoreRows - 1
inline constexpr int IDC_RS_STATE0 = 1130;
inline constexpr int IDC_RS_BAR0 = 1140;

// Dialog template 103: the restore dialog.
const DialogTemplate& RestoreDialogTemplate();
