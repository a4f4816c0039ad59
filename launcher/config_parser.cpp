/*
 * Cuts configuration text into lines and hands the three fields of each well-formed line to a
 * callback. The parse and the scan share split_lines and parse_line and differ only in the
 * callback and in whether malformed lines are reported, so for the same text the scan visits the
 * same lines in the same order as the parse. Nothing is stored between calls.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "common/program_name.h"
#include "formats/config_line/config_line.h"
#include "launcher/config_parser.h"
#include "launcher/launcher_fatal.h"

namespace {

// A zero-terminated copy of exactly the field's bytes; the process ends when there is no room.
std::unique_ptr<char[]> copy_field(std::string_view text) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (!copy) launcher_out_of_memory();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// One line: a well-formed one is handed to entry; a malformed one is reported unless quiet.
template <typename Entry>
void parse_line(const char* line, int length, int line_number, bool quiet, Entry entry) {
  ConfigLine fields;
  bool junk = false;
  // A length of zero or less becomes an empty line; cast directly, a negative one would turn into
  // a huge size.
  switch (split_config_line(
      std::string_view(line, length > 0 ? static_cast<std::size_t>(length) : 0), fields)) {
    case ConfigLineStatus::skipped:
      return;
    case ConfigLineStatus::missing_open:
      if (!quiet) std::fprintf(stderr, "%s: missing '(' on line %d\n", program_name, line_number);
      return;
    case ConfigLineStatus::missing_close:
      if (!quiet) std::fprintf(stderr, "%s: missing ')' on line %d\n", program_name, line_number);
      return;
    // Junk does not end the parse: the line is reported, yet its three fields still reach entry.
    case ConfigLineStatus::junk_at_end:
      junk = true;
      break;
    case ConfigLineStatus::entry:
      break;
  }
  // The copies are made before the message, as the fields were taken before the junk was seen.
  const std::unique_ptr<char[]> label = copy_field(fields.label);
  const std::unique_ptr<char[]> icon = copy_field(fields.icon);
  const std::unique_ptr<char[]> command = copy_field(fields.command);
  if (junk && !quiet) {
    std::fprintf(stderr, "%s: junk at end of line %d\n", program_name, line_number);
  }
  entry(label.get(), icon.get(), command.get());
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
