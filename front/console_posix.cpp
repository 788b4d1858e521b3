// The terminal on Linux: already UTF-8; the title is argv[0] after its last '/'.
#include "front/console.h"

void PrepareConsole() {}

std::string ProgramTitle(const std::string& argv0) {
  const size_t slash = argv0.find_last_of('/');
  return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
}
