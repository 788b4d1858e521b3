// The resource script of the Windows build, written from the dialog template's data: so the template has
// one source, and the .rc that the resource compiler reads says the same as the other backends' windows.
#pragma once

#include <string>

#include "toolkit/dialog_template.h"

// The Win32 window class of a control kind ("Button", "ComboBox", "Static", "msctls_progress32").
const char* Win32ClassName(ControlKind kind);

// A DIALOGEX statement for `tmpl`: its size, styles, caption and font, then one CONTROL line per
// control in template order with ID, class, text, position, size and style (a hidden control's with
// NOT WS_VISIBLE, which the resource compiler would add). UTF-8.
std::string DialogScript(const DialogTemplate& tmpl);

// The whole script: code page UTF-8, icon `iconId` from `iconFile`, the application manifest from
// `manifestFile`, and the dialog.
std::string ResourceScript(const DialogTemplate& tmpl, int iconId, const std::string& iconFile,
                           const std::string& manifestFile);
