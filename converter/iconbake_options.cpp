#include "iconbake_options.h"

namespace {

enum class Option { fs, floyd, nofs, nofloyd, map, type, none };

// The first option whose name the argument is a prefix of.
Option match_option(std::string_view arg) {
  static constexpr std::pair<std::string_view, Option> names[] = {
      {"-fs", Option::fs},           {"-floyd", Option::floyd}, {"-nofs", Option::nofs},
      {"-nofloyd", Option::nofloyd}, {"-map", Option::map},     {"-type", Option::type},
  };
  for (const auto& [name, option] : names) {
    if (name.starts_with(arg)) return option;
  }
  return Option::none;
}

}  // namespace

int match_icon_type(std::string_view value) {
  for (const IconTypeName& row : ICON_TYPE_TABLE) {
    if (static_cast<int>(value.size()) >= row.min_length &&
        std::string_view(row.type_name).starts_with(value)) {
      return row.type;
    }
  }
  return 0;
}

OptionsStatus parse_iconbake_options(std::span<const char* const> args, IconbakeOptions& options) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    switch (match_option(arg)) {
      case Option::fs:
      case Option::floyd:
        options.dither = true;
        break;
      case Option::nofs:
      case Option::nofloyd:
        options.dither = false;
        break;
      case Option::map:
        if (++i == args.size()) return OptionsStatus::usage;
        options.map_name = args[i];
        break;
      case Option::type: {
        if (++i == args.size()) return OptionsStatus::usage;
        const int type = match_icon_type(args[i]);
        if (type == 0) return OptionsStatus::unknown_type;
        options.type = static_cast<IconType>(type);
        break;
      }
      case Option::none:
        return OptionsStatus::usage;
    }
  }
  for (; i < args.size(); ++i) options.pictures.emplace_back(args[i]);
  return OptionsStatus::ok;
}

std::string icon_type_listing() {
  std::string text = "Unknown icon type.  Supported types:\n";
  for (const IconTypeName& row : ICON_TYPE_TABLE) {
    text += "  ";
    text += row.type_name;
    text += '\n';
  }
  return text;
}
