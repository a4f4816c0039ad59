#pragma once
// The command line of wmhost.

#include <optional>
#include <string>
#include <vector>

struct WmhostOptions {
  std::string icon_dir;
  std::string map_file;
  std::string log_file;         // empty: no log
  std::string control_fifo;     // empty: no control pipe
  std::vector<long> draw_info;  // items to publish as ORVEX_DRAWINFO; empty: none
  bool publish_draw_info = false;
  std::string module;
  std::optional<std::string> config;
};

enum class WmhostParse { run, help, version, usage_error };

// Fills options from argv; on usage_error, error holds the reason.
WmhostParse wmhost_parse_options(int argc, char** argv, WmhostOptions& options, std::string& error);
extern const char WMHOST_USAGE[];
