// Dialog template 103: the restore dialog's window and its controls, in template (tab) order.
#include "res/resource.h"
#include "res/restore_resource.h"
#include "toolkit/afx.h"

namespace {

// Row r's check box sits at y = 62 + 20r, its state text 11 below that and its bar 1 below it, so
// row 5 starts at 162 and its state text sits at 173.
constexpr std::uint32_t kLabel = 0x50000000;         // visible static text
constexpr std::uint32_t kHiddenLabel = 0x40000000;
constexpr std::uint32_t kCheck = 0x50030003;         // visible, its own group and tab stop, automatic
constexpr std::uint32_t kHiddenCheck = 0x40030003;
constexpr std::uint32_t kHiddenBar = 0x40800001;     // hidden, bordered, smooth
constexpr int kFirstRowY = 62;
constexpr int kRowHeight = 20;

std::vector<ControlTemplate> Controls() {
  std::vector<ControlTemplate> c = {
      {IDC_RS_LABEL_IMAGE, ControlKind::StaticText, u"Image:", 7, 9, 28, 8, kLabel},
      {IDC_RS_IMAGE_PATH, ControlKind::StaticText, u"No image chosen", 36, 9, 200, 8, kLabel},
      {IDC_RS_CHOOSE, ControlKind::PushButton, u"Choose...", 243, 6, 50, 14, 0x50030000},
      {IDC_RS_IMAGE_FACTS, ControlKind::StaticText, u"", 36, 21, 257, 26, kLabel},
      {IDC_RS_LABEL_TARGETS, ControlKind::StaticText, u"Write to:", 7, 50, 60, 8, kLabel},
      {IDC_RS_PREVIOUS, ControlKind::PushButton, u"Previous", 111, 47, 45, 13, 0x40030000},
      {IDC_RS_NEXT, ControlKind::PushButton, u"Next", 160, 47, 45, 13, 0x40030000},
      {IDC_RS_SHOW_ALL, ControlKind::CheckBox, u"Show all disks", 213, 49, 80, 10, kCheck},
      {IDC_RS_NO_CARDS, ControlKind::StaticText, u"No removable disk: plug in a card, or show all disks",
       19, kFirstRowY + 1, 274, 8, kHiddenLabel},
  };
  // Every row's state text starts empty; the array has one entry per row, so it must grow with
  // kRestoreRows.
  static const char16_t* const kStates[kRestoreRows] = {u"", u"", u"", u"", u"", u""};
  for (int row = 0; row < kRestoreRows; ++row) {
    const int y = kFirstRowY + row * kRowHeight;
    // IDs advance by one per row from bases ten apart (1120, 1130, 1140), so a kRestoreRows above
    // 10 would give two controls the same ID.
    c.push_back({IDC_RS_CARD0 + row, ControlKind::CheckBox, u"", 7, y, 196, 10, kHiddenCheck});
    c.push_back({IDC_RS_STATE0 + row, ControlKind::StaticText, kStates[row], 19, y + 11, 274, 8, kHiddenLabel});
    c.push_back({IDC_RS_BAR0 + row, ControlKind::ProgressBar, nullptr, 207, y + 1, 86, 8, kHiddenBar});
  }
  // Below the last row: 62 + 6 * 20 + 4 = 186, where Write and Close sit, with the verify box 2
  // lower at 188.
  const int bottom = kFirstRowY + kRestoreRows * kRowHeight + 4;
  c.push_back({IDC_RS_VERIFY, ControlKind::CheckBox, u"Verify after writing", 7, bottom + 2, 110, 10, kCheck});
  c.push_back({IDC_RS_WRITE, ControlKind::PushButton, u"Write", 186, bottom, 50, 14, 0x58030001});
  c.push_back({IDCANCEL, ControlKind::PushButton, u"Close", 243, bottom, 50, 14, 0x50030000});
  return c;
}

}  // namespace

const DialogTemplate& RestoreDialogTemplate() {
  // Built once, on the first call, and kept for the program's life; its height of 62 + 120 + 24 =
  // 206 leaves 6 units under the 14-high buttons at 186.
  static const DialogTemplate tmpl{
      IDD_RESTORE_DIALOG, 300, kFirstRowY + kRestoreRows * kRowHeight + 24,
      CString(kProgramName) + u" - Restore a card image", u"Arial", 9, 0x90C800C0, 0x80040000, Controls(),
  };
  return tmpl;
}
