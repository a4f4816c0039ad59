#pragma once
// A tool's own file, for what it finds beside itself and for the commands that call it again.

#include <string>

// The running program's own file as the system knows it (on Linux /proc/self/exe, on FreeBSD the
// kern.proc.pathname sysctl), absolute and with every link resolved; never taken from argument 0
// or PATH, which whoever starts the program chooses. Empty when the system cannot say.
std::string program_file();

// program_file(), or `installed` (where the install puts the program) when the system cannot say.
std::string program_file_or(const std::string& installed);
