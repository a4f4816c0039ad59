#pragma once
// The configuration's lines, one per application: labels made fit for the field and told apart,
// the lines in label order, and the text within what one argument can carry (the window manager
// hands runicons the whole configuration as one argument).

#include <cstddef>
#include <string>
#include <vector>

struct DesktopLine {
  std::string label, icon, command, id;
  std::string sort_key;  // the label case-folded
};

// The most a configuration text may hold: 128 KiB, the usual limit of one argument, with its
// terminating zero byte.
inline constexpr std::size_t DESKTOP_CONFIG_MAX_BYTES = 128 * 1024 - 1;

// The application's name as a label field: a pair of parentheses becomes a pair of brackets, any
// other ")" a "]", line feeds and carriage returns blanks ("(" alone may stay).
std::string deskbake_label(std::string name);

// Labels that more than one line has get " [ID]" each; then the lines in label order without
// regard to case (Unicode case folding), then byte order, then ID: the same on every machine,
// whatever its locale.
void order_desktop_lines(std::vector<DesktopLine>& lines);

// The text of the leading lines that fit in `max_bytes`; `fitting` says how many.
std::string desktop_config_text(const std::vector<DesktopLine>& lines, std::size_t max_bytes,
                                std::size_t& fitting);
