#pragma once
// The configuration's lines, one per application: labels made fit for the field and told apart,
// the lines in label order, and the text within what one argument can carry (the window manager
// hands runicons the whole configuration as one argument).

#include <climits>  // ARG_MAX, where the system bounds the arguments by it
#include <cstddef>
#include <string>
#include <vector>

struct DesktopLine {
  std::string label, icon, command, id;
  std::string sort_key;  // the label case-folded
};

// The most a configuration text may hold, without its terminating zero byte, so that the window
// manager can start runicons with it. Linux bounds each argument by itself, at 32 pages of
// 4 KiB (MAX_ARG_STRLEN, which no header gives): 128 KiB with the zero byte. FreeBSD bounds only
// all arguments and the environment together (ARG_MAX): half of it is taken, leaving the other
// half to the window manager's environment and the module's other arguments.
#if defined(__linux__)
inline constexpr std::size_t DESKTOP_CONFIG_MAX_BYTES = 128 * 1024 - 1;
#elif defined(ARG_MAX)
inline constexpr std::size_t DESKTOP_CONFIG_MAX_BYTES = ARG_MAX / 2 - 1;
#else
#error "choose how large a configuration this system's exec can carry as one argument"
#endif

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
