#pragma once
// From a desktop entry's Exec value to a command line for the shell: quoting resolved (GLib's
// shell-word splitting, a superset of the entry format's quoting), field codes expanded or
// removed, every word quoted again for /bin/sh.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of the Exec value with its field codes handled: %c is the application's name (one
// word of its own, or inside a word, as the quoted name would be), a word that is only %f %F %u
// %U %i %k (or a deprecated %d %D %n %N %v %m) is dropped, other codes inside words are removed,
// %% is %. None when the value does not split into words, or when its first word (the program)
// holds a code other than %%; `error` then says why.
std::optional<std::vector<std::string>> exec_words(std::string_view exec, std::string_view name,
                                                   std::string& error);

// One word quoted for /bin/sh (as is when it holds only safe characters).
std::string shell_quote(std::string_view word);

// The words joined as a shell command line.
std::string shell_command(const std::vector<std::string>& words);
