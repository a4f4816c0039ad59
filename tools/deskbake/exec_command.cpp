/*
 * Turns an Exec value into words and words into a shell command. GLib removes the quoting first,
 * then field codes are handled word by word, so an expanded name with blanks stays inside its
 * word. Quoting for the shell is applied last, to the finished words.
 */
#include <glib.h>

#include <memory>
#include <string>

#include "tools/deskbake/exec_command.h"

namespace {

// Decides only whether a word that is nothing but a code is dropped whole; inside longer words
// unknown codes vanish too.
bool is_field_code(char c) {
  switch (c) {
    case 'f':
    case 'F':
    case 'u':
    case 'U':
    case 'i':
    case 'c':
    case 'k':
    case 'd':
    case 'D':
    case 'n':
    case 'N':
    case 'v':
    case 'm':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::vector<std::string>> exec_words(std::string_view exec, std::string_view name,
                                                   std::string& error) {
  const std::string text(exec);
  gint count = 0;
  gchar** argv = nullptr;
  GError* raw_error = nullptr;
  if (!g_shell_parse_argv(text.c_str(), &count, &argv, &raw_error)) {
    error = "cannot be split into words";
    if (raw_error != nullptr) error += std::string(": ") + raw_error->message;
    if (raw_error != nullptr) g_error_free(raw_error);
    return std::nullopt;
  }
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(argv, g_strfreev);
  std::vector<std::string> words;
  std::size_t total = 0;  // bytes of the words kept so far
  const auto too_long = [&](std::size_t more) {
    // `total` never exceeds the limit, so the subtraction cannot wrap. With 16000 bytes kept, 384
    // more still fit and 385 do not.
    if (more <= EXEC_WORDS_MAX_BYTES - total) return false;
    error = "is longer than " + std::to_string(EXEC_WORDS_MAX_BYTES) + " bytes with %c expanded";
    return true;
  };
  for (gint k = 0; k < count; ++k) {
    const std::string_view word = argv[k];
    // The program is the word the entry names, never one a code makes up.
    if (k == 0) {
      for (std::size_t at = 0; at + 1 < word.size(); ++at) {
        if (word[at] != '%') continue;
        if (word[at + 1] != '%') {
          error = "holds a field code in its program word";
          return std::nullopt;
        }
        // Steps over the second percent sign, so "a%%f" is not taken to hold the code %f.
        ++at;
      }
    }
    // Dropping the word avoids passing an empty argument. "--file=%f" is not dropped and becomes
    // "--file=".
    if (word.size() == 2 && word[0] == '%' && word[1] != 'c' && is_field_code(word[1])) continue;
    std::string kept;
    for (std::size_t at = 0; at < word.size(); ++at) {
      // A percent sign at the very end of a word has no code after it and is kept as it is.
      if (word[at] == '%' && at + 1 < word.size()) {
        const char code = word[at + 1];
        ++at;
        if (code == '%') {
          kept.push_back('%');
          continue;
        }
        if (code == 'c') {
          // Checked before the name is appended, so a word with many %c stops growing at the
          // limit.
          if (too_long(kept.size() + name.size())) return std::nullopt;
          kept += name;
        }
        // any other code, known or not, expands to nothing
        continue;
      }
      kept.push_back(word[at]);
    }
    if (too_long(kept.size())) return std::nullopt;
    total += kept.size();
    words.push_back(std::move(kept));
  }
  // Callers take front() of the result, so success has to mean at least one word.
  if (words.empty()) {
    error = "has no program";
    return std::nullopt;
  }
  return words;
}

// An empty word becomes '' so that it survives as an argument. A single quote closes the quoting,
// is escaped and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view word) {
  const std::string_view safe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(safe) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string shell_command(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    // Even an empty first word is quoted to two characters, so this test is true from the second
    // word on.
    if (!command.empty()) command.push_back(' ');
    command += shell_quote(word);
  }
  return command;
}
