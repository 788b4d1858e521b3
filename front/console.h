// What the command line needs from the platform's terminal: UTF-8 output and the program's title.
#pragma once

#include <string>

// Makes the terminal show the UTF-8 that Vorsk prints (a Windows console's code page).
void PrepareConsole();
// The application's title: the executable's base name, from argv[0] ("vorsk").
std::string ProgramTitle(const std::string& argv0);
