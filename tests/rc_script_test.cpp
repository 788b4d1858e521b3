// The Windows build's resource script says what the dialog template says, control for control.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "res/resource.h"
#include "res/restore_resource.h"
#include "toolkit/win32/rc_script.h"

TEST(RcScript, TemplateOneHundredTwoAsDialogEx) {
  const std::string rc = ResourceScript(MainDialogTemplate(), IDR_MAINFRAME, "/src/res/icon_128.ico", "/src/m.xml");
  for (const char* line : {"#pragma code_page(65001)\n", "128 ICON \"/src/res/icon_128.ico\"\n", "1 24 \"/src/m.xml\"\n",
                           "102 DIALOGEX 0, 0, 199, 122\n", "STYLE 0x90C800C0\n", "EXSTYLE 0x80040000\n",
                           "CAPTION \"Vorsk   v1.3\"\n", "FONT 9, \"Arial\"\n"}) {
    EXPECT_NE(rc.find(line), std::string::npos) << line;
  }
  // Every control, in template (tab) order, with its ID, class, text, position, size and style.
  const char* controls[] = {
      "CONTROL \"Full NAND\", 1002, \"Button\", 0x50020009, 19, 11, 46, 10\n",
      "CONTROL \"Partition\", 1003, \"Button\", 0x50020009, 68, 11, 41, 10\n",
      "CONTROL \"Hidden\", 1004, \"Button\", 0x50020009, 112, 11, 35, 10\n",
      "CONTROL \"Options\", 1005, \"Button\", 0x50000007, 14, 0, 140, 26\n",
      "CONTROL \"\", 1006, \"ComboBox\", 0x50030803, 36, 29, 48, 84\n",
      "CONTROL \"\", 1007, \"ComboBox\", 0x40030803 | NOT 0x10000000, 130, 30, 48, 91\n",
      "CONTROL \"Store\", 1008, \"Static\", 0x50020000, 14, 31, 18, 8\n",
      "CONTROL \"Partition\", 1010, \"Static\", 0x40020000 | NOT 0x10000000, 99, 32, 28, 8\n",
      "CONTROL \"Static\", 1011, \"Static\", 0x50020000, 25, 47, 160, 58\n",
      "CONTROL \"Save\", 1009, \"Button\", 0x58030001, 163, 8, 32, 14\n",
      "CONTROL \"\", 1012, \"msctls_progress32\", 0x40820001 | NOT 0x10000000, 3, 112, 192, 7\n",
  };
  size_t at = rc.find("BEGIN\n");
  ASSERT_NE(at, std::string::npos);
  for (const char* control : controls) {
    const size_t next = rc.find(control, at);
    EXPECT_NE(next, std::string::npos) << control << "missing or out of order";
    if (next != std::string::npos) at = next;
  }
  EXPECT_NE(rc.find("END\n", at), std::string::npos);
}

TEST(RcScript, TextsAreQuotedForTheResourceCompiler) {
  DialogTemplate tmpl{7, 10, 10, u"a \"b\" c:\\d", u"Arial", 9, 0, 0,
                      {{5, ControlKind::StaticText, u"x\ty\u00e9", 0, 0, 1, 1, 0}}};
  const std::string rc = DialogScript(tmpl);
  EXPECT_NE(rc.find("CAPTION \"a \"\"b\"\" c:\\\\d\"\n"), std::string::npos) << rc;
  EXPECT_NE(rc.find("CONTROL \"x\\ty\xc3\xa9\", 5, \"Static\""), std::string::npos) << rc;
}

void ExpectCompiledStyles(const std::string& windres, const DialogTemplate& tmpl);

// What the resource compiler makes of the script: each control of the compiled dialog has exactly the
// template's style. (The compiler adds WS_VISIBLE to a CONTROL statement unless it says NOT WS_VISIBLE:
// the partition list, its label and the progress bar then showed from the start.) Needs mingw-w64's
// windres, which the Windows build uses; skipped where it is not installed.
TEST(RcScript, CompiledControlsKeepTheTemplatesStyles) {
  const std::string windres = "x86_64-w64-mingw32-windres";
  if (std::system((windres + " --version >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << windres << " missing";
  for (const DialogTemplate* tmpl : {&MainDialogTemplate(), &RestoreDialogTemplate()}) {
    SCOPED_TRACE("template " + std::to_string(tmpl->id));
    ASSERT_NO_FATAL_FAILURE(ExpectCompiledStyles(windres, *tmpl));
  }
}

// Compiles `tmpl` alone and finds each control's style in the compiled dialog.
void ExpectCompiledStyles(const std::string& windres, const DialogTemplate& tmpl) {
  const std::string dir = ::testing::TempDir();
  const std::string script = dir + "/rc_script_test.rc", compiled = dir + "/rc_script_test.res";
  {
    std::ofstream out(script, std::ios::binary);
    out << "#pragma code_page(65001)\n" << DialogScript(tmpl);
  }
  ASSERT_EQ(std::system((windres + " -O res -i " + script + " -o " + compiled).c_str()), 0);
  std::ifstream in(compiled, std::ios::binary);
  const std::string res((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto le = [](std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  for (const ControlTemplate& c : tmpl.controls) {
    // DLGITEMTEMPLATEEX: help ID, extended style, style, x, y, cx, cy (16 bits each), ID (32 bits).
    const std::string place = le(c.x, 2) + le(c.y, 2) + le(c.cx, 2) + le(c.cy, 2) + le(c.id, 4);
    const size_t at = res.find(place);
    ASSERT_NE(at, std::string::npos) << "control " << c.id << " not in the compiled dialog";
    ASSERT_GE(at, 4u);
    std::uint32_t style = 0;
    for (int i = 3; i >= 0; --i) style = (style << 8) | static_cast<unsigned char>(res[at - 4 + i]);
    EXPECT_EQ(style, c.style) << "control " << c.id;
  }
}

// The restore dialog's template 103 in the script beside 102: its check boxes are buttons with their
// automatic check style, and the card rows' hidden controls say NOT WS_VISIBLE.
TEST(RcScript, RestoreTemplateOneHundredThree) {
  const std::string rc = DialogScript(RestoreDialogTemplate());
  for (const char* line : {"103 DIALOGEX 0, 0, 300, 206\n", "CAPTION \"Vorsk - Restore a card image\"\n",
                           "CONTROL \"Choose...\", 1103, \"Button\", 0x50030000, 243, 6, 50, 14\n",
                           "CONTROL \"Show all disks\", 1106, \"Button\", 0x50030003, 213, 49, 80, 10\n",
                           "CONTROL \"\", 1120, \"Button\", 0x40030003 | NOT 0x10000000, 7, 62, 196, 10\n",
                           "CONTROL \"\", 1140, \"msctls_progress32\", 0x40800001 | NOT 0x10000000, 207, 63, 86, 8\n",
                           "CONTROL \"Verify after writing\", 1108, \"Button\", 0x50030003, 7, 188, 110, 10\n",
                           "CONTROL \"Write\", 1109, \"Button\", 0x58030001, 186, 186, 50, 14\n",
                           "CONTROL \"Close\", 2, \"Button\", 0x50030000, 243, 186, 50, 14\n"}) {
    EXPECT_NE(rc.find(line), std::string::npos) << line << rc;
  }
}
