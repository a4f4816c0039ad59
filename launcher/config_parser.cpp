#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "config_parser.h"
#include "launcher_fatal.h"
#include "module/program_name.h"

namespace {

// White space of the C locale; bytes 128 to 255 never count, whatever a locale would say.
bool is_config_space(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == ' ' || (u >= '\t' && u <= '\r');
}

std::string_view skip_space(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && is_config_space(rest[i])) ++i;
  return rest.substr(i);
}

// A zero-terminated copy of exactly the field's bytes; the process ends when there is no room.
std::unique_ptr<char[]> copy_field(std::string_view text) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (!copy) launcher_out_of_memory();
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

enum class FieldResult { ok, missing_open, missing_close };

// Reads "(text)" at the start of rest; on success rest continues after the ")".
FieldResult take_field(std::string_view& rest, std::unique_ptr<char[]>& field) {
  if (rest.empty() || rest.front() != '(') return FieldResult::missing_open;
  std::size_t close = rest.find(')', 1);
  if (close == std::string_view::npos) return FieldResult::missing_close;
  field = copy_field(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  return FieldResult::ok;
}

}  // namespace

namespace {

// One line: a well-formed one is handed to entry; a malformed one is reported unless quiet.
template <typename Entry>
void parse_line(const char* line, int length, int line_number, bool quiet, Entry entry) {
  std::string_view rest(line, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!rest.empty() && rest.front() == '#') return;
  rest = skip_space(rest);
  if (rest.empty()) return;

  std::unique_ptr<char[]> fields[3];
  for (int i = 0; i < 3; ++i) {
    // Between fields only white space may stand, and the line must not end.
    if (i > 0) rest = skip_space(rest);
    switch (take_field(rest, fields[i])) {
      case FieldResult::ok:
        break;
      case FieldResult::missing_open:
        if (!quiet) std::fprintf(stderr, "%s: missing '(' on line %d\n", program_name, line_number);
        return;
      case FieldResult::missing_close:
        if (!quiet) std::fprintf(stderr, "%s: missing ')' on line %d\n", program_name, line_number);
        return;
    }
  }
  if (!quiet && !skip_space(rest).empty()) {
    std::fprintf(stderr, "%s: junk at end of line %d\n", program_name, line_number);
  }
  entry(fields[0].get(), fields[1].get(), fields[2].get());
}

template <typename Line>
void split_lines(const char* text, Line each) {
  std::string_view rest(text);
  int line_number = 1;
  for (;;) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    each(line.data(), static_cast<int>(line.size()), line_number);
    if (end == std::string_view::npos) return;
    rest.remove_prefix(end + 1);
    ++line_number;
  }
}

}  // namespace

void parse_config_line(const char* line, int length, int line_number) {
  parse_line(line, length, line_number, false, add_launcher_entry);
}

void parse_config_text(const char* text) { split_lines(text, parse_config_line); }

void scan_config_text(const char* text, ConfigIconVisitor visit, void* context) {
  split_lines(text, [&](const char* line, int length, int line_number) {
    parse_line(line, length, line_number, true,
               [&](const char*, const char* icon_name, const char*) { visit(icon_name, context); });
  });
}
