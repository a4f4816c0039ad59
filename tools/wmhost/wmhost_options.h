#pragma once
// The command line of wmhost, read by the tools' one rule (tool_options.h).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/tool_options.h"

struct WmhostOptions {
  std::string icon_dir;
  std::string map_file;
  bool map_given = false;       // -map named the map: no hint that it could
  std::string log_file;         // empty: no log
  std::string control_fifo;     // empty: no control pipe
  std::vector<long> draw_info;  // items to publish as ORVEX_DRAWINFO; empty: none
  bool publish_draw_info = false;
  std::string module;
  std::optional<std::string> config;
};

// Fills options from the arguments after the program name.
ToolParseResult wmhost_parse_options(std::span<const char* const> args, WmhostOptions& options);
extern const char WMHOST_USAGE[];
