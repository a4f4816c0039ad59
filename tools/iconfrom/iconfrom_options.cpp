#include <array>
#include <charconv>
#include <string_view>

#include "iconbake_options.h"
#include "iconfrom_options.h"

namespace {

enum class Option { fs, floyd, nofs, nofloyd, map, type, size, selected, none };

// In matching order: a prefix selects the first name it begins, as for iconbake, so -s is -size.
constexpr std::array<std::string_view, 8> OPTION_NAMES = {"-fs",  "-floyd", "-nofs", "-nofloyd",
                                                          "-map", "-type",  "-size", "-selected"};

Option match_option(std::string_view argument) {
  for (std::size_t k = 0; k < OPTION_NAMES.size(); ++k) {
    if (argument.size() <= OPTION_NAMES[k].size() &&
        OPTION_NAMES[k].substr(0, argument.size()) == argument) {
      return static_cast<Option>(k);
    }
  }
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
    const Option option = match_option(argument);
    const bool takes_value = option == Option::map || option == Option::type ||
                             option == Option::size || option == Option::selected;
    if (option == Option::none) return IconfromOptionsStatus::usage;
    if (takes_value && i + 1 >= args.size()) return IconfromOptionsStatus::usage;
    switch (option) {
      case Option::fs:
      case Option::floyd:
        options.dither = true;
        break;
      case Option::nofs:
      case Option::nofloyd:
        options.dither = false;
        break;
      case Option::map:
        options.map_name = args[++i];
        break;
      case Option::type: {
        const int row = match_icon_type(args[++i]);
        if (row == 0) return IconfromOptionsStatus::unknown_type;
        options.type = static_cast<IconType>(row);
        break;
      }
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
