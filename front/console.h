// What the command line needs from the platform's terminal: UTF-8 output and the program's title.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

// Makes the terminal show the UTF-8 that Vorsk prints (a Windows console's code page).
void PrepareConsole();
// The application's title: the executable's base name, from argv[0] ("vorsk").
std::string ProgramTitle(const std::string& argv0);
// Whether the program runs under the restore entry point's name, "vorsk-restore" in any case (the Windows
// build's elevated copy): then it is `vorsk restore`.
inline bool IsRestoreEntry(std::string title) {
  std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::tolower(c); });
  return title == "vorsk-restore";
}
