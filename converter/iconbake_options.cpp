/*
 * Turns the argument list into an IconbakeOptions by matching abbreviated option names and icon
 * type names against tables. The parser walks the leading options with one index, which
 * take_bake_option also advances past values, and treats the rest as picture names.
 */
#include "converter/iconbake_options.h"

namespace {

enum class Option { fs, floyd, nofs, nofloyd, map, type, none };

// The first option whose name the argument is a prefix of.
Option match_option(std::string_view arg) {
  // Order settles ambiguous prefixes: "-f" gives fs and "-no" gives nofs, while "-nofl" fits only
  // nofloyd. An argument longer than the name, such as "-fsx", doesn't match it.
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

BakeOptionTake take_bake_option(std::span<const char* const> args, std::size_t& i, bool& dither,
                                std::string& map_name, IconType& type) {
  // A bare "-" or an empty argument would match "-fs" here, so the caller must filter those out
  // first.
  switch (match_option(args[i])) {
    case Option::fs:
    case Option::floyd:
      dither = true;
      return BakeOptionTake::taken;
    case Option::nofs:
    case Option::nofloyd:
      dither = false;
      return BakeOptionTake::taken;
    case Option::map:
      if (i + 1 >= args.size()) return BakeOptionTake::usage;
      // Leaves i on the value, not past it; the caller's loop steps over it. With "-map m p", i
      // goes from 0 to 1 here, then to 2.
      map_name = args[++i];
      return BakeOptionTake::taken;
    case Option::type: {
      if (i + 1 >= args.size()) return BakeOptionTake::usage;
      const int row = match_icon_type(args[++i]);
      if (row == 0) return BakeOptionTake::unknown_type;
      type = static_cast<IconType>(row);
      return BakeOptionTake::taken;
    }
    case Option::none:
      break;
  }
  return BakeOptionTake::not_shared;
}

OptionsStatus parse_iconbake_options(std::span<const char* const> args, IconbakeOptions& options) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is a picture name, so it ends the options. Anything after the first picture is a
    // picture too, even if it starts with a dash.
    if (arg.size() < 2 || arg[0] != '-') break;
    switch (take_bake_option(args, i, options.dither, options.map_name, options.type)) {
      case BakeOptionTake::taken:
        break;
      case BakeOptionTake::unknown_type:
        return OptionsStatus::unknown_type;
      case BakeOptionTake::not_shared:
      case BakeOptionTake::usage:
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
