/*
 * Builds the quoted text byte by byte, so é in UTF-8 becomes \xc3\xa9.
 */
#include <cstdio>

#include "tools/common/text_quote.h"

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  // Unsigned keeps bytes from 0x80 up out of the control range below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
