/*
 * Makes the name for a copy of an icon, removes the icon file beside a path and looks up values in
 * tool-type lists. The three operations share no state. icon_copy_name tests the unnumbered prefix
 * first, then lets scan_numbered_copy split a numbered one, and otherwise puts copy_of_ in front.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/icon/icon_format.h"
#include "support/icons/icon_lookup.h"
#include "support/icons/icon_text.h"

namespace {

constexpr std::size_t COPY_NAME_SIZE = 31;  // 30 characters and the zero byte
constexpr int COPY_WORD_MAX = 30;

// Matches "copy_<number>_of_<word>" with the rules of scanf("copy_%d_of_%30s"): blanks may
// precede the number and the word, the word ends at white space and holds 1 to 30 characters.
// The number saturates at the int range instead of overflowing.
bool scan_numbered_copy(const char* s, long long* number, std::string_view* word) {
  if (std::strncmp(s, "copy_", 5) != 0) return false;
  s += 5;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  long long n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    // Once n passes INT_MAX, further digits are skipped but not added, so long long cannot
    // overflow. For copy_99999999999_of_a, n stops at 9999999999, is clamped to 2147483647, and
    // the copy is numbered 2147483648.
    if (n <= INT_MAX) n = n * 10 + (*s - '0');
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  if (std::strncmp(s, "_of_", 4) != 0) return false;
  s += 4;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const char* start = s;
  while (*s && !std::isspace(static_cast<unsigned char>(*s)) && s - start < COPY_WORD_MAX) ++s;
  if (s == start) return false;
  *number = n;
  *word = std::string_view(start, static_cast<std::size_t>(s - start));
  return true;
}

std::string info_name(const char* path) {
  return std::string(path) + std::string(ICON_FILE_SUFFIX);
}

}  // namespace

char* icon_copy_name(char* dest, const char* source) {
  long long number = 0;
  std::string_view word;
  if (std::strncmp(source, "copy_of_", 8) == 0) {
    std::snprintf(dest, COPY_NAME_SIZE, "copy_2_of_%.*s", 20, source + 8);
  } else if (scan_numbered_copy(source, &number, &word)) {
    // The prefix is at most 20 characters ("copy_-2147483647_of_"), so the word keeps at least 10.
    int prefix = std::snprintf(dest, COPY_NAME_SIZE, "copy_%lld_of_", number + 1);
    // word points into source and has no zero byte of its own, hence the explicit length and
    // terminator. For copy_9_of_Document the new prefix takes 11 of the 30 characters, so all 8 of
    // the word fit.
    std::size_t keep = std::min(word.size(), static_cast<std::size_t>(COPY_WORD_MAX - prefix));
    std::memcpy(dest + prefix, word.data(), keep);
    dest[static_cast<std::size_t>(prefix) + keep] = '\0';
  } else {
    std::snprintf(dest, COPY_NAME_SIZE, "copy_of_%.*s", 22, source);
  }
  return dest;
}

int icon_delete(const char* path) {
  std::string name;
  try {
    name = info_name(path);
  } catch (...) {
    return 0;
  }
  return unlink(name.c_str()) == 0 ? 1 : 0;
}

char* tool_type_find(char** tool_types, const char* name) {
  for (char** entry = tool_types; *entry; ++entry) {
    const char* e = *entry;
    std::size_t i = 0;
    // The zero byte of a shorter entry counts as a mismatch, so e is not read past its end.
    while (name[i] && char_upper(static_cast<unsigned char>(name[i])) ==
                          char_upper(static_cast<unsigned char>(e[i])))
      ++i;
    if (name[i]) continue;
    // With the name tool, the entry TOOL gives an empty value and Tool=vi gives vi, while TOOLS=vi
    // passes neither test and the search goes on. The result points into the list.
    if (e[i] == '\0') return *entry + i;
    if (e[i] == '=') return *entry + i + 1;
  }
  return nullptr;
}
