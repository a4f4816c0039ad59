#pragma once
// A tool's own file, for what it finds beside itself.

#include <string>

// Argument 0 as the shell found it (a name with a slash against the working directory, a bare
// name along PATH), made absolute. Only POSIX and GLib, so that FreeBSD finds it as Linux does;
// empty when it cannot be found.
std::string program_file(const char* argv0);
