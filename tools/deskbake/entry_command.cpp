#include <vector>

#include "tools/deskbake/entry_command.h"
#include "tools/deskbake/exec_command.h"
#include "tools/deskbake/program_path.h"

// x-terminal-emulator is Debian's name for the user's chosen terminal; other systems (FreeBSD
// among them) have none, and xterm is the terminal that every X11 system can install.
std::optional<std::string> find_terminal() {
  if (auto found = find_program("x-terminal-emulator")) return found;
  return find_program("xterm");
}

std::string entry_command(const DesktopEntry& entry, const std::string& terminal) {
  std::vector<std::string> words = entry.exec_words;
  // Needs at least one word, and must precede the insertion, which moves the program from the
  // front.
  words.front() = entry.program;
  if (entry.terminal) words.insert(words.begin(), {terminal, "-e"});
  return "exec " + shell_command(words);
}
