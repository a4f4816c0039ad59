#pragma once
// The desktop configuration, one icon per line: "(label) (icon file) (command)". Lines starting
// with "#" and lines of white space alone are skipped; white space may stand before and between
// the fields and after the last. A field runs from its "(" to the first ")", so it may hold any
// byte but ")" and, since lines end there, a line feed. runicons reads these lines, deskbake
// writes them, both through this one definition.

#include <string>
#include <string_view>

enum class ConfigLineStatus {
  entry,          // three fields
  skipped,        // a comment, or white space alone
  missing_open,   // a field does not start with "(" (or the line ends before it)
  missing_close,  // a field has no ")"
  junk_at_end,    // three fields, then something other than white space
};

struct ConfigLine {
  std::string_view label, icon, command;  // within the line given
};

// Splits one line (without its line feed). The fields are set for entry and junk_at_end.
ConfigLineStatus split_config_line(std::string_view line, ConfigLine& fields);

// Whether a text may stand as a field: it holds no ")" and no line feed.
bool config_field_fits(std::string_view text);

// The line of three fields that fit, ending in a line feed.
std::string config_line_text(std::string_view label, std::string_view icon,
                             std::string_view command);
