/*
 * Fills WmhostOptions in three stages: the defaults, then the options through a callback given to
 * tool_options_read, then the operands left over as module and optional configuration. An outcome
 * other than run is handed back before the operands are looked at. Numeric lists for the draw info
 * are checked item by item, and the first bad one ends the parse with a message.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include "formats/ppm/colour_map_lookup.h"
#include "tools/wmhost/wmhost_options.h"

#if !defined(WMHOST_DEFAULT_ICON_DIR) || !defined(WMHOST_MODULE_DIR)
#error "the build defines wmhost's directories"
#endif

// Joined by literal concatenation, so both parts must be string literals; the usage text relies on
// this as well.
#define WMHOST_DEFAULT_MAP ICONBAKE_LIBRARY_DIR ORVEX_DEFAULT_COLOUR_MAP

const char WMHOST_USAGE[] =
    "usage: wmhost [options] -- MODULE [CONFIG]\n"
    "A stand-in window manager that hosts one module on the display named by DISPLAY.\n"
    "A MODULE without a slash is looked for in " WMHOST_MODULE_DIR
    "/.\n"
    "  -icondir DIR     icon directory answered to the module (default " WMHOST_DEFAULT_ICON_DIR
    ")\n"
    "  -map FILE        PPM colour map whose colours form the icon palette\n"
    "                   (default " WMHOST_DEFAULT_MAP
    ")\n"
    "  -log FILE        write one line per command received\n"
    "  -drawinfo ITEMS  publish comma-separated 32-bit items as ORVEX_DRAWINFO on the module "
    "window\n"
    "  -control FIFO    read control lines: activate LABEL, quit, hup\n"
    "Options may be shortened to any prefix (-m is -map).\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

namespace {

// These ids tie each table row to its case in the callback of wmhost_parse_options.
enum Option { ICONDIR, MAP, LOG, DRAWINFO, CONTROL };

constexpr ToolOption WMHOST_OPTIONS[] = {
    {"-icondir", true, ICONDIR},   {"-map", true, MAP},         {"-log", true, LOG},
    {"-drawinfo", true, DRAWINFO}, {"-control", true, CONTROL},
};

constexpr std::size_t MAX_DRAW_INFO_ITEMS = 1024;

// Items as strtoul reads them (decimal, 0x hexadecimal, leading 0 octal), each within 32 bits.
bool parse_items(const std::string& text, std::vector<long>& items, std::string& fault) {
  // For example, "1,0x10,010" gives 1, 16 and 8. An empty text gives an empty list and succeeds.
  const char* at = text.c_str();
  while (*at) {
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    unsigned long value = std::strtoul(at, &end, 0);
    // Tested before the push, so item 1025 is the first one refused.
    if (items.size() >= MAX_DRAW_INFO_ITEMS) {
      fault = "-drawinfo: more than " + std::to_string(MAX_DRAW_INFO_ITEMS) + " items";
      return false;
    }
    const bool number = end != at && (*end == ',' || *end == '\0');
    // A trailing comma needs its own test: after "1," the loop would otherwise stop at the
    // terminator and accept the list.
    if (!number || errno != 0 || value > 0xffffffffUL || (*end == ',' && end[1] == '\0')) {
      fault = "-drawinfo: " + text + " is not a comma-separated list of 32-bit numbers";
      return false;
    }
    // Xlib takes format 32 property data as an array of long, whatever the width of long, and
    // wmhost_main.cpp passes this vector's storage straight to it.
    items.push_back(static_cast<long>(value));
    at = *end == ',' ? end + 1 : end;
  }
  return true;
}

}  // namespace

ToolParseResult wmhost_parse_options(std::span<const char* const> args, WmhostOptions& options) {
  // Set before parsing so that an option given on the command line overwrites its default.
  options.icon_dir = WMHOST_DEFAULT_ICON_DIR;
  options.map_file = WMHOST_DEFAULT_MAP;
  auto take = [&](int id, std::string_view value, std::string& fault) {
    switch (id) {
      case ICONDIR:
        options.icon_dir = value;
        break;
      case MAP:
        options.map_file = value;
        options.map_given = true;
        break;
      case LOG:
        options.log_file = value;
        break;
      case CONTROL:
        options.control_fifo = value;
        break;
      case DRAWINFO:
        // A repeated -drawinfo replaces the earlier list instead of extending it.
        options.draw_info.clear();
        if (!parse_items(std::string(value), options.draw_info, fault)) return false;
        options.publish_draw_info = true;
        break;
    }
    return true;
  };
  std::span<const char* const> operands;
  ToolParseResult result = tool_options_read(args, WMHOST_OPTIONS, take, operands);
  if (result.outcome != ToolParse::run) return result;
  if (operands.empty()) return {ToolParse::fault, "no module given"};
  if (operands.size() > 2) return {ToolParse::fault, "too many arguments after the module"};
  // A bare name is a module of the window manager's, as its module path would find it.
  options.module = operands[0];
  // A slash anywhere marks a path: "./clock" is kept as given, while "clock" gets the module
  // directory in front.
  if (options.module.find('/') == std::string::npos) {
    options.module = std::string(WMHOST_MODULE_DIR) + "/" + options.module;
  }
  // With a single operand config stays unset, which differs from an empty string given as the
  // configuration.
  if (operands.size() == 2) options.config = operands[1];
  return result;
}
