#include <charconv>
#include <string_view>

#include "deskbake_options.h"
#include "icons/icon_format.h"

namespace {

bool parse_size(std::string_view text, int& size) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return false;
  if (value < 1 || value > ICON_IMAGE_MAX_SIDE) return false;
  size = value;
  return true;
}

}  // namespace

bool parse_deskbake_options(std::span<const char* const> args, DeskbakeOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    if (argument == "-fs" || argument == "-floyd") {
      options.dither = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const std::string_view value = args[++i];
    if (argument == "-icondir") {
      options.icon_dir = value;
    } else if (argument == "-map") {
      options.map_name = value;
    } else if (argument == "-theme") {
      options.theme = value;
    } else if (argument == "-size") {
      if (!parse_size(value, options.size)) return false;
      options.size_given = true;
    } else if (argument == "-launch") {
      options.launch_id = value;
    } else {
      return false;
    }
  }
  if (!options.launch_id.empty()) return args.size() == 2;
  return !options.icon_dir.empty() && !options.theme.empty();
}
