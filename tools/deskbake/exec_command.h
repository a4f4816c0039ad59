#pragma once
// From a desktop entry's Exec value to a command line for the shell: quoting resolved (GLib's
// shell-word splitting, a superset of the entry format's quoting), field codes expanded or
// removed, every word quoted again for /bin/sh.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most the words of one command may hold together. Each %c adds the whole name, so a short
// entry could otherwise ask for gigabytes; no real command comes near this.
inline constexpr std::size_t EXEC_WORDS_MAX_BYTES = 16 * 1024;

// The words of the Exec value with its field codes handled: %c is the application's name (one
// word of its own, or inside a word, as the quoted name would be), a word that is only %f %F %u
// %U %i %k (or a deprecated %d %D %n %N %v %m) is dropped, other codes inside words are removed,
// %% is %. None when the value does not split into words, or when its first word (the program)
// holds a code other than %%, or when the words are longer than EXEC_WORDS_MAX_BYTES; `error`
// then says why, as words that follow "Exec".
std::optional<std::vector<std::string>> exec_words(std::string_view exec, std::string_view name,
                                                   std::string& error);

// One word quoted for /bin/sh (as is when it holds only safe characters).
std::string shell_quote(std::string_view word);

// The words joined as a shell command line.
std::string shell_command(const std::vector<std::string>& words);
