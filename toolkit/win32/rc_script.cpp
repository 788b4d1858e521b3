// Writing the resource script from the dialog template's data.
#include "toolkit/win32/rc_script.h"

#include <cstdio>

namespace {

// A string literal of the resource compiler: '"' doubled, '\' escaped, UTF-8 kept.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

// A control's style for a CONTROL statement. The resource compiler adds WS_CHILD | WS_VISIBLE to what
// the statement says: a control the template keeps hidden until it is needed says NOT WS_VISIBLE.
std::string ControlStyle(std::uint32_t style) {
  constexpr std::uint32_t kVisible = 0x10000000;  // WS_VISIBLE
  return (style & kVisible) != 0 ? Hex(style) : Hex(style) + " | NOT " + Hex(kVisible);
}

}  // namespace

const char* Win32ClassName(ControlKind kind) {
  switch (kind) {
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::PushButton:
    case ControlKind::GroupBox:
      return "Button";
    case ControlKind::DropDownList:
      return "ComboBox";
    case ControlKind::StaticText:
      return "Static";
    case ControlKind::ProgressBar:
      return "msctls_progress32";
  }
  return "Static";
}

std::string DialogScript(const DialogTemplate& tmpl) {
  std::string rc = std::to_string(tmpl.id) + " DIALOGEX 0, 0, " + std::to_string(tmpl.cx) + ", " +
                   std::to_string(tmpl.cy) + "\n";
  rc += "STYLE " + Hex(tmpl.style) + "\n";
  rc += "EXSTYLE " + Hex(tmpl.exStyle) + "\n";
  rc += "CAPTION " + Quoted(tmpl.caption.ToUtf8()) + "\n";
  rc += "FONT " + std::to_string(tmpl.fontPoints) + ", " + Quoted(tmpl.fontName.ToUtf8()) + "\n";
  rc += "BEGIN\n";
  for (const ControlTemplate& c : tmpl.controls) {
    const std::string text = c.text ? CString(c.text).ToUtf8() : std::string();
    rc += "  CONTROL " + Quoted(text) + ", " + std::to_string(c.id) + ", " + Quoted(Win32ClassName(c.kind)) + ", " +
          ControlStyle(c.style) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.cx) +
          ", " + std::to_string(c.cy) + "\n";
  }
  rc += "END\n";
  return rc;
}

std::string ResourceScript(const DialogTemplate& tmpl, int iconId, const std::string& iconFile,
                           const std::string& manifestFile) {
  std::string rc = "// Generated from the dialog template's data by vorsk_rcgen: do not edit.\n";
  rc += "#pragma code_page(65001)\n\n";
  rc += std::to_string(iconId) + " ICON " + Quoted(iconFile) + "\n";
  rc += "1 24 " + Quoted(manifestFile) + "\n\n";  // the application manifest (RT_MANIFEST)
  rc += DialogScript(tmpl);
  return rc;
}
