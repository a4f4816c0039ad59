#pragma once
// The configuration's command for one desktop entry: "exec", the entry's program by its absolute
// path, then its arguments, each quoted for /bin/sh. A first word that begins with "/" is never
// a builtin, a keyword, an assignment or an option to the shell, so the command runs the
// program the entry names and nothing else; exec spares the shell that waits for it.

#include <optional>
#include <string>

#include "tools/deskbake/desktop_entries.h"

// The terminal that entries with Terminal=true run in: x-terminal-emulator, else xterm, by its
// absolute path from $PATH; none when neither is there.
std::optional<std::string> find_terminal();

// The command of an entry; `terminal` (an absolute path) is used when the entry asks for one,
// as "TERMINAL -e PROGRAM ARGS".
std::string entry_command(const DesktopEntry& entry, const std::string& terminal);
