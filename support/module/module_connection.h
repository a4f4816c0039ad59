#pragma once
// The module's end of the pipe link with the window manager: start-up, command exchanges and
// the event loop. One connection per process, in static storage.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <span>

#include "support/module/module_protocol.h"

static_assert(sizeof(XEvent) == X_EVENT_SIZE, "the pipe carries Xlib's 192-byte event union");

// Receives every queued event. The pointer is valid only during the call.
using EventCallback = void (*)(XEvent* event, std::uint64_t event_word);

struct QueuedEvent {
  QueuedEvent* next;
  std::uint64_t event_word;
  XEvent event;
};

// A reply body, owned by the caller. Released with delete[].
using ModuleReply = std::unique_ptr<unsigned char[]>;

// The window from argument 3 (0 with exactly three arguments); set by module_start.
extern std::uint64_t module_window;

// Reads the argument vector, installs the SIGHUP/SIGPIPE handler and greets the window manager.
// Returns the configuration text (argument 4) or none. Ends the process with status 1 and
// "%s: cannot establish connection to orvex\n" when the connection cannot be made, among
// others when a descriptor argument is no whole number or names no open descriptor.
const char* module_start(int argc, char** argv);

// Sends one command and waits for its reply. Returns -1 on failure or a failure reply, 0 for an
// empty reply, or w > 0 with the w reply bytes in `reply` (no terminator added).
int module_exchange(std::uint64_t window, std::int32_t code, std::span<const unsigned char> payload,
                    ModuleReply& reply);
// module_exchange, then the reply is dropped; returns the exchange's result.
int module_command(std::uint64_t window, std::int32_t code, std::span<const unsigned char> payload);
int module_command_empty(std::uint64_t window, std::int32_t code);

// Installs the handler, then sends CMD_REGISTER with the 8 bytes of value to module_window.
void module_set_handler(std::uint64_t value, EventCallback handler);
// Dispatches events until reading fails, then returns.
void module_event_loop();
// Dispatches every queued event without reading.
void module_dispatch_queued();
int module_read_descriptor();
int module_write_descriptor();
// Closes both descriptors and ends the process with status 0. Safe as a signal handler.
[[noreturn]] void module_quit(int signal_number);
