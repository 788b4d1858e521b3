// The Windows console: switched to UTF-8 output; the title is the executable's name without ".exe".
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "front/console.h"

void PrepareConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
}

std::string ProgramTitle(const std::string& argv0) {
  const size_t slash = argv0.find_last_of("\\/");
  std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}
