/*
 * Turns icondump's arguments into IcondumpOptions. The shared reader calls take for the options
 * and collects the files; the checks on combinations follow once everything is read, so option
 * order does not matter to them.
 */
#include "tools/icondump/icondump_options.h"

namespace {

enum Option { ASCII, IMAGE, MAP };

constexpr ToolOption ICONDUMP_OPTIONS[] = {
    {"-ascii", false, ASCII},
    {"-image", true, IMAGE},
    {"-map", true, MAP},
};

}  // namespace

ToolParseResult parse_icondump_options(std::span<const char* const> args,
                                       IcondumpOptions& options) {
  auto take = [&](int id, std::string_view value, std::string& fault) {
    switch (id) {
      case ASCII:
        options.ascii = true;
        break;
      case IMAGE:
        // Only "1" and "2" pass, so the subtraction below gives 1 or 2.
        if (value != "1" && value != "2") {
          fault = "-image: " + std::string(value) + " is not 1 or 2";
          return false;
        }
        options.image = value[0] - '0';
        break;
      case MAP:
        options.map = value;
        options.map_given = true;
        break;
    }
    return true;
  };
  std::span<const char* const> files;
  ToolParseResult result = tool_options_read(args, ICONDUMP_OPTIONS, take, files);
  // Any other outcome is returned before the file count is checked.
  if (result.outcome != ToolParse::run) return result;
  if (files.empty()) return {ToolParse::fault, "no icon file given"};
  if (files.size() > 1) return {ToolParse::fault, "one icon file at a time"};
  // The map name has a default, so only map_given shows that -map was used.
  if (options.map_given && options.image == 0 && !options.ascii) {
    return {ToolParse::fault, "-map is for -image and -ascii"};
  }
  options.path = files[0];
  if (options.ascii && options.image == 0) options.image = 1;
  return result;
}
