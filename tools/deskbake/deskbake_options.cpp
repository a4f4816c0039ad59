#include <algorithm>

#include "bake_pool.h"
#include "deskbake_options.h"
#include "icons/icon_format.h"

namespace {

enum Option {
  ICONDIR,
  MAP,
  SIZE,
  FS,
  FLOYD,
  THEME,
  THREADS,
  LAUNCH,
  OUTPUT,
  EXCLUDE,
  PLANAR,
  COLOURS
};

// In the usage's order: -s is -size, -f is -fs.
constexpr ToolOption DESKBAKE_OPTIONS[] = {
    {"-icondir", true, ICONDIR}, {"-map", true, MAP},        {"-size", true, SIZE},
    {"-fs", false, FS},          {"-floyd", false, FLOYD},   {"-theme", true, THEME},
    {"-threads", true, THREADS}, {"-launch", true, LAUNCH},  {"-o", true, OUTPUT},
    {"-exclude", true, EXCLUDE}, {"-planar", false, PLANAR}, {"-colours", true, COLOURS},
};

}  // namespace

ToolParseResult parse_deskbake_options(std::span<const char* const> args,
                                       DeskbakeOptions& options) {
  bool others = false;  // an option beside -launch
  auto take = [&](int id, std::string_view value, std::string& fault) {
    others = others || id != LAUNCH;
    switch (id) {
      case ICONDIR:
        if (value.empty()) {
          fault = "-icondir: the directory name is empty";
          return false;
        }
        options.icon_dir = value;
        break;
      case MAP:
        options.map_name = value;
        break;
      case SIZE:
        if (!tool_option_number("-size", value, 1, ICON_IMAGE_MAX_SIDE, options.size, fault)) {
          return false;
        }
        options.size_given = true;
        break;
      case FS:
      case FLOYD:
        options.dither = true;
        break;
      case THEME:
        if (value.empty()) {
          fault = "-theme: the theme name is empty";
          return false;
        }
        options.theme = value;
        break;
      case THREADS:
        if (!tool_option_number("-threads", value, 1, DESKBAKE_MAX_THREADS, options.threads,
                                fault)) {
          return false;
        }
        break;
      case LAUNCH:
        options.launch_id = value;
        break;
      case OUTPUT:
        if (value.empty()) {
          fault = "-o: the file name is empty";
          return false;
        }
        options.output = value;
        break;
      case EXCLUDE:
        if (value.find_first_not_of(',') == std::string_view::npos) {
          fault = "-exclude: the list is empty";
          return false;
        }
        options.exclude.emplace_back(value);
        break;
      case PLANAR:
        options.planar = true;
        break;
      case COLOURS:
        if (!tool_option_number("-colours", value, BAKE_MIN_COLOURS, IMAG_MAX_COLOURS,
                                options.colours, fault)) {
          return false;
        }
        break;
    }
    return true;
  };
  std::span<const char* const> operands;
  ToolParseResult result = tool_options_read(args, DESKBAKE_OPTIONS, take, operands);
  if (result.outcome != ToolParse::run) return result;
  if (!operands.empty()) return {ToolParse::fault, "unexpected " + std::string(operands[0])};
  if (!options.launch_id.empty()) {
    if (others) return {ToolParse::fault, "-launch takes no other options"};
  } else if (options.icon_dir.empty()) {
    return {ToolParse::fault, "-icondir is needed"};
  }
  if (options.threads == 0) {
    options.threads = std::min(bake_pool_default_threads(), DESKBAKE_MAX_THREADS);
  }
  return result;
}
