#include "formats/config_line/config_line.h"

namespace {

constexpr char FIELD_OPEN = '(';
constexpr char FIELD_CLOSE = ')';
constexpr char COMMENT = '#';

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

// Reads "(text)" at the start of rest; on success rest continues after the ")".
ConfigLineStatus take_field(std::string_view& rest, std::string_view& field) {
  if (rest.empty() || rest.front() != FIELD_OPEN) return ConfigLineStatus::missing_open;
  const std::size_t close = rest.find(FIELD_CLOSE, 1);
  if (close == std::string_view::npos) return ConfigLineStatus::missing_close;
  field = rest.substr(1, close - 1);
  rest.remove_prefix(close + 1);
  return ConfigLineStatus::entry;
}

}  // namespace

ConfigLineStatus split_config_line(std::string_view line, ConfigLine& fields) {
  if (!line.empty() && line.front() == COMMENT) return ConfigLineStatus::skipped;
  std::string_view rest = skip_space(line);
  if (rest.empty()) return ConfigLineStatus::skipped;
  std::string_view* const parts[3] = {&fields.label, &fields.icon, &fields.command};
  for (int i = 0; i < 3; ++i) {
    // Between fields only white space may stand, and the line must not end.
    if (i > 0) rest = skip_space(rest);
    const ConfigLineStatus taken = take_field(rest, *parts[i]);
    if (taken != ConfigLineStatus::entry) return taken;
  }
  return skip_space(rest).empty() ? ConfigLineStatus::entry : ConfigLineStatus::junk_at_end;
}

bool config_field_fits(std::string_view text) {
  return text.find_first_of(")\n") == std::string_view::npos;
}

std::string config_line_text(std::string_view label, std::string_view icon,
                             std::string_view command) {
  std::string line;
  line.reserve(label.size() + icon.size() + command.size() + 9);
  for (std::string_view field : {label, icon, command}) {
    if (!line.empty()) line += ' ';
    line += FIELD_OPEN;
    line += field;
    line += FIELD_CLOSE;
  }
  line += '\n';
  return line;
}
