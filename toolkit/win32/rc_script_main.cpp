// vorsk_rcgen: writes the Windows build's resource script from the dialog templates' data.
// Usage: vorsk_rcgen OUT.rc ICON.ico MANIFEST.xml
#include <fstream>
#include <iostream>

#include "res/resource.h"
#include "res/restore_resource.h"
#include "toolkit/win32/rc_script.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vorsk_rcgen OUT.rc ICON.ico MANIFEST.xml\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  // The main dialog, then the restore dialog's template 103.
  out << ResourceScript(MainDialogTemplate(), IDR_MAINFRAME, argv[2], argv[3]) << "\n"
      << DialogScript(RestoreDialogTemplate());
  out.close();
  if (!out) {
    std::cerr << "vorsk_rcgen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
