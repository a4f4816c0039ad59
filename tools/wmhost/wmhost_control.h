#pragma once
// The control pipe: a FIFO whose lines script wmhost from outside.
//   activate LABEL   activate the app icon with that label, as a double click does
//   quit             close the module's pipes
//   hup              send the module SIGHUP

#include <string>
#include <vector>

struct ControlPipe {
  int fd = -1;
  std::string pending;  // a line not yet complete
};

// Opens (and makes, when missing) the FIFO without waiting for a writer.
bool control_open(ControlPipe& control, const std::string& path, std::string& error);
// The complete lines that have arrived, without their line feeds.
std::vector<std::string> control_read_lines(ControlPipe& control);
