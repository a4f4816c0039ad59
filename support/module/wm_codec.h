#pragma once
// The window manager's end of the module pipe protocol, the other side of module_protocol.h:
// commands in (header, payload, the app-icon and event-record payloads), replies and event
// records out. Pure byte work on buffers, no descriptors: the host decides how it reads and
// writes its pipes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/module/module_protocol.h"

// Xlib's event union (XEvent), declared here so that this header brings in none of Xlib's
// macros.
union _XEvent;

// A payload length above this is taken for a broken stream.
inline constexpr std::size_t WM_PAYLOAD_LIMIT = 16 * 1024 * 1024;

// One command as the module sent it.
struct ReceivedCommand {
  std::uint64_t window = 0;
  std::int32_t code = 0;
  std::vector<unsigned char> payload;
};

// Decodes the CommandHeader at the front of bytes, which hold at least COMMAND_HEADER_SIZE.
// False when its payload length is negative or above WM_PAYLOAD_LIMIT.
bool wm_decode_header(const unsigned char* bytes, CommandHeader& header);

enum class CommandTake { command, need_more, broken };
// Takes the first command off the front of incoming: command (then removed from incoming),
// need_more while it is not complete, broken on a length that wm_decode_header refuses.
CommandTake wm_take_command(std::vector<unsigned char>& incoming, ReceivedCommand& command);

// The fields of a CMD_ADD_APP_ICON payload.
struct AppIconRequest {
  std::int32_t pos_x = 0;
  std::int32_t pos_y = 0;
  std::uint64_t pixmap = 0;
  std::uint64_t select_pixmap = 0;
  std::uint64_t extra = 0;
  std::string label;  // up to its zero byte, or to the end of the payload
};
// False (and request untouched) when the payload is shorter than APP_ICON_FIXED_SIZE.
bool wm_decode_app_icon(std::span<const unsigned char> payload, AppIconRequest& request);

// The event word and X event of an event-record payload (CMD_FORWARD_EVENT); false when it is
// shorter than EVENT_RECORD_SIZE.
bool wm_decode_event_record(std::span<const unsigned char> payload, std::uint64_t& event_word,
                            _XEvent& event);

// Appends one reply: the length word, then size bytes of body.
void wm_put_reply(std::vector<unsigned char>& out, std::int32_t word, const void* body = nullptr,
                  std::size_t size = 0);
// Appends one event record: the length word EVENT_RECORD_WORD, the event word, the X event.
void wm_put_event(std::vector<unsigned char>& out, std::uint64_t event_word, const _XEvent& event);
