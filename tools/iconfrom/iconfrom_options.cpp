#include <charconv>
#include <string_view>

#include "iconbake_options.h"
#include "iconfrom_options.h"

namespace {

enum class Option { size, selected, none };

// The options of iconfrom's own, matched by prefix after iconbake's (so -s is -size).
Option match_option(std::string_view argument) {
  if (std::string_view("-size").starts_with(argument)) return Option::size;
  if (std::string_view("-selected").starts_with(argument)) return Option::selected;
  return Option::none;
}

bool parse_size(std::string_view text, int& size) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return false;
  if (value < 1 || value > ICON_IMAGE_MAX_SIDE) return false;
  size = value;
  return true;
}

}  // namespace

IconfromOptionsStatus parse_iconfrom_options(std::span<const char* const> args,
                                             IconfromOptions& options) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    if (argument.size() < 2 || argument[0] != '-') break;
    switch (take_bake_option(args, i, options.dither, options.map_name, options.type)) {
      case BakeOptionTake::taken:
        continue;
      case BakeOptionTake::unknown_type:
        return IconfromOptionsStatus::unknown_type;
      case BakeOptionTake::usage:
        return IconfromOptionsStatus::usage;
      case BakeOptionTake::not_shared:
        break;
    }
    const Option option = match_option(argument);
    if (option == Option::none || i + 1 >= args.size()) return IconfromOptionsStatus::usage;
    switch (option) {
      case Option::size:
        if (!parse_size(args[++i], options.size)) return IconfromOptionsStatus::usage;
        options.size_given = true;
        break;
      case Option::selected: {
        const std::string_view value = args[++i];
        if (value == "none") {
          options.selected = SelectedLook::none;
        } else {
          options.selected = SelectedLook::picture;
          options.selected_name = value;
        }
        break;
      }
      case Option::none:
        break;
    }
  }
  if (i + 1 != args.size()) return IconfromOptionsStatus::usage;
  options.picture = args[i];
  return IconfromOptionsStatus::ok;
}
