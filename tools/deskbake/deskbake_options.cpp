/*
 * Fills DeskbakeOptions from the command line in two stages. The shared reader matches arguments
 * against the table and hands each option's id and value to a callback, which checks that value
 * alone and stores it. Rules that span options, such as -launch standing by itself or -icondir
 * being required, wait until all arguments are read, so the order of options does not matter to
 * them.
 */
#include <algorithm>

#include "formats/icon/icon_format.h"
#include "tools/deskbake/bake_pool.h"
#include "tools/deskbake/deskbake_options.h"

namespace {

// Each id ties a table row to a case of the switch in parse_deskbake_options; a new option needs
// all three.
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
  COLOURS,
  DESKTOP
};

// In the usage's order: -s is -size, -f is -fs.
constexpr ToolOption DESKBAKE_OPTIONS[] = {
    {"-icondir", true, ICONDIR}, {"-map", true, MAP},        {"-size", true, SIZE},
    {"-fs", false, FS},          {"-floyd", false, FLOYD},   {"-theme", true, THEME},
    {"-threads", true, THREADS}, {"-launch", true, LAUNCH},  {"-o", true, OUTPUT},
    {"-exclude", true, EXCLUDE}, {"-planar", false, PLANAR}, {"-colours", true, COLOURS},
    {"-desktop", true, DESKTOP},
};

// A name that cannot be empty; false, with the fault, for an empty one.
bool take_name(std::string_view value, const char* empty_fault, std::string& name,
               std::string& fault) {
  if (value.empty()) {
    fault = empty_fault;
    return false;
  }
  name = value;
  return true;
}

}  // namespace

ToolParseResult parse_deskbake_options(std::span<const char* const> args,
                                       DeskbakeOptions& options) {
  bool others = false;  // an option beside -launch
  auto take = [&](int id, std::string_view value, std::string& fault) {
    others = others || id != LAUNCH;
    switch (id) {
      case ICONDIR:
        return take_name(value, "-icondir: the directory name is empty", options.icon_dir, fault);
      case MAP:
        options.map_name = value;
        break;
      case SIZE:
        if (!picture_size_option(value, options.size, options.size_given, fault)) return false;
        break;
      case FS:
      case FLOYD:
        options.dither = true;
        break;
      case THEME:
        return take_name(value, "-theme: the theme name is empty", options.theme, fault);
      case THREADS:
        // The lower bound of 1 keeps 0 free to mean "not given", which the end of the parse relies
        // on.
        if (!tool_option_number("-threads", value, 1, DESKBAKE_MAX_THREADS, options.threads,
                                fault)) {
          return false;
        }
        break;
      case LAUNCH:
        options.launch_id = value;
        break;
      case OUTPUT:
        return take_name(value, "-o: the file name is empty", options.output, fault);
      case EXCLUDE:
        // True for an empty value and for commas alone, such as ",,"; ",Game" passes.
        if (value.find_first_not_of(',') == std::string_view::npos) {
          fault = "-exclude: the list is empty";
          return false;
        }
        // A repeated -exclude adds a list, where most other options overwrite the earlier value.
        // The list is stored unsplit.
        options.exclude.emplace_back(value);
        break;
      case PLANAR:
        options.planar = true;
        break;
      case COLOURS:
        if (!picture_colours_option(value, options.colours, fault)) return false;
        break;
      case DESKTOP:
        // Set even for an empty value, which stays distinct from the option not being given.
        options.desktop = std::string(value);
        break;
    }
    return true;
  };
  std::span<const char* const> operands;
  ToolParseResult result = tool_options_read(args, DESKBAKE_OPTIONS, take, operands);
  // Returned before the checks below, so an outcome other than run does not depend on -icondir
  // being there.
  if (result.outcome != ToolParse::run) return result;
  if (!operands.empty()) return {ToolParse::fault, "unexpected " + std::string(operands[0])};
  if (!options.launch_id.empty()) {
    if (others) return {ToolParse::fault, "-launch takes no other options"};
  } else if (options.icon_dir.empty()) {
    return {ToolParse::fault, "-icondir is needed"};
  }
  if (options.threads == 0) {
    // Capped like an explicit -threads: 128 processors give 64 threads.
    options.threads = std::min(bake_pool_default_threads(), DESKBAKE_MAX_THREADS);
  }
  return result;
}
