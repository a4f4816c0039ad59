#pragma once
// wmhost's end of the module's two pipes: starting the module, reading its commands, and a
// non-blocking queue of what goes back (replies and event records).

#include <sys/types.h>

#include <cstdint>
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

struct LinkCommand {
  std::uint64_t window = 0;
  std::int32_t code = 0;
  std::vector<unsigned char> payload;
};

// Larger payloads are taken for a broken stream.
inline constexpr std::size_t LINK_PAYLOAD_LIMIT = 16 * 1024 * 1024;

// Starts MODULE with its read descriptor, write descriptor, window and configuration text.
bool link_start(ModuleLink& link, const std::string& module, unsigned long window,
                const std::optional<std::string>& config, std::string& error);
// Reads what the command pipe holds; false at its end or on an error.
bool link_read(ModuleLink& link);
enum class LinkTake { COMMAND, NEED_MORE, BROKEN };
LinkTake link_take_command(ModuleLink& link, LinkCommand& command);
// Queues a reply: length word, then body.
void link_reply(ModuleLink& link, std::int32_t word, const void* body = nullptr,
                std::size_t size = 0);
void link_queue(ModuleLink& link, const std::vector<unsigned char>& bytes);
// Writes what the reply pipe takes now.
void link_flush(ModuleLink& link);
// Closes wmhost's ends of both pipes: the module sees the end of its input.
void link_close(ModuleLink& link);
