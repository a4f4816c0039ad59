#pragma once
// The program a command names, found as GIO finds it before it starts an entry: an absolute path
// as it stands, or a bare name searched in $PATH. The result is always an absolute path, so a
// command built from it runs that file and nothing the shell could read the name as.

#include <optional>
#include <string>

// The absolute path of the executable file `word` names; none for a name not in $PATH, a path
// that is not an executable file, or a relative path ("bin/prog" depends on the folder the
// command later runs in).
std::optional<std::string> find_program(const std::string& word);
