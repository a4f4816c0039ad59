#pragma once
// wmhost's end of the module's two pipes: starting the module, gathering the bytes of its
// commands, and a non-blocking queue of what goes back (replies and event records). The bytes
// are made and taken apart by support/module's wm_codec.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct ModuleLink {
  pid_t pid = -1;
  int command_fd = -1;  // the module's commands arrive here
  int reply_fd = -1;    // replies and event records go out here (non-blocking)
  std::vector<unsigned char> incoming;
  std::vector<unsigned char> outgoing;
};

// Starts MODULE with its read descriptor, write descriptor, window and configuration text.
bool link_start(ModuleLink& link, const std::string& module, unsigned long window,
                const std::optional<std::string>& config, std::string& error);
// Reads what the command pipe holds; false at its end or on an error.
bool link_read(ModuleLink& link);
// Writes what the reply pipe takes now.
void link_flush(ModuleLink& link);
// Closes wmhost's ends of both pipes: the module sees the end of its input.
void link_close(ModuleLink& link);
