// Character helpers that follow the locale's character classes, set up once per process.
#include <cctype>
#include <clocale>
#include <cstdlib>

#include "support/icons/icon_text.h"

namespace {

bool locale_ready = false;

// The number of byte values the locale treats as characters of their own.
int single_byte_limit() {
  if (!locale_ready) {
    std::setlocale(LC_CTYPE, "");
    locale_ready = true;
  }
  return MB_CUR_MAX > 1 ? 128 : 256;
}

int upper_byte(int b) { return std::toupper(b) & 0xFF; }

}  // namespace

int char_upper(int code) {
  int b = code & 0xFF;
  if (b >= single_byte_limit()) return code;
  return upper_byte(b);
}

int text_equal_nocase(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca == 0) return cb == 0 ? 1 : 0;
    if (cb == 0) return 0;
    int limit = single_byte_limit();
    int ua = ca < limit ? upper_byte(ca) : ca;
    int ub = cb < limit ? upper_byte(cb) : cb;
    if (ua != ub) return 0;
  }
}

int parse_number(const char* text, std::int32_t* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 0);
  *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(parsed));
  return static_cast<int>(end - text);
}
