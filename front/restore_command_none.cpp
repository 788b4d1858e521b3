// The restore command where this build has no restore.
#include "front/restore_command.h"

#include <ostream>

#include "front/headless_run.h"

int RunRestoreCommand(const CliOptions&, std::istream&, std::ostream&, std::ostream& err) {
  err << "vorsk: restore is not available in this build\n";
  return kExitUsage;
}
