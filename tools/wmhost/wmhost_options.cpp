#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "wmhost_options.h"

#ifndef WMHOST_DEFAULT_ICON_DIR
#define WMHOST_DEFAULT_ICON_DIR "icons"
#endif
#ifndef WMHOST_DEFAULT_MAP
#define WMHOST_DEFAULT_MAP "system.map"
#endif

const char WMHOST_USAGE[] =
    "usage: wmhost [options] -- MODULE [CONFIG]\n"
    "A stand-in window manager that hosts one module on the display named by DISPLAY.\n"
    "  -icondir DIR     icon directory answered to the module (default " WMHOST_DEFAULT_ICON_DIR
    ")\n"
    "  -map FILE        PPM colour map whose colours form the icon palette\n"
    "                   (default " WMHOST_DEFAULT_MAP
    ")\n"
    "  -log FILE        write one line per command received\n"
    "  -drawinfo ITEMS  publish comma-separated 32-bit items as ORVEX_DRAWINFO on the module "
    "window\n"
    "  -control FIFO    read control lines: activate LABEL, quit, hup\n"
    "  -help, --help    show this text\n"
    "  -version, --version  show the version\n";

namespace {

// Items as strtoul reads them (decimal, 0x hexadecimal, leading 0 octal), each within 32 bits.
bool parse_items(const char* text, std::vector<long>& items) {
  constexpr std::size_t MAX_ITEMS = 1024;
  const char* at = text;
  while (*at) {
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(at, &end, 0);
    if (end == at || errno != 0 || value > 0xffffffffUL || items.size() >= MAX_ITEMS) return false;
    items.push_back(static_cast<long>(value));
    if (*end == ',') {
      at = end + 1;
      if (!*at) return false;
    } else if (*end) {
      return false;
    } else {
      at = end;
    }
  }
  return true;
}

}  // namespace

WmhostParse wmhost_parse_options(int argc, char** argv, WmhostOptions& options,
                                 std::string& error) {
  options.icon_dir = WMHOST_DEFAULT_ICON_DIR;
  options.map_file = WMHOST_DEFAULT_MAP;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-help" || arg == "--help") return WmhostParse::help;
    if (arg == "-version" || arg == "--version") return WmhostParse::version;
    bool takes_value = arg == "-icondir" || arg == "-map" || arg == "-log" || arg == "-drawinfo" ||
                       arg == "-control";
    if (!takes_value) {
      error = "unknown option " + arg;
      return WmhostParse::usage_error;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value";
      return WmhostParse::usage_error;
    }
    const char* value = argv[++i];
    if (arg == "-icondir") options.icon_dir = value;
    if (arg == "-map") options.map_file = value;
    if (arg == "-log") options.log_file = value;
    if (arg == "-control") options.control_fifo = value;
    if (arg == "-drawinfo") {
      options.draw_info.clear();
      if (!parse_items(value, options.draw_info)) {
        error = std::string("bad -drawinfo items ") + value;
        return WmhostParse::usage_error;
      }
      options.publish_draw_info = true;
    }
  }
  if (i >= argc) {
    error = "no module given";
    return WmhostParse::usage_error;
  }
  options.module = argv[i++];
  if (i < argc) options.config = argv[i++];
  if (i < argc) {
    error = "too many arguments after the module";
    return WmhostParse::usage_error;
  }
  return WmhostParse::run;
}
