#pragma once
// The module pipe protocol: command codes and wire sizes. Every integer on the pipes is in the
// host's byte order and has exactly the width given here; both ends run on one machine.

#include <cstddef>
#include <cstdint>

// Commands, module to window manager.
inline constexpr std::int32_t CMD_GREETING = 2;
inline constexpr std::int32_t CMD_FORWARD_EVENT = 4;
inline constexpr std::int32_t CMD_REGISTER = 5;
inline constexpr std::int32_t CMD_OP_6 = 6;
inline constexpr std::int32_t CMD_OP_9 = 9;
inline constexpr std::int32_t CMD_OP_10 = 10;
inline constexpr std::int32_t CMD_OP_11 = 11;
inline constexpr std::int32_t CMD_ADD_APP_ICON = 12;
inline constexpr std::int32_t CMD_MESSAGE = 14;
inline constexpr std::int32_t CMD_QUERY_ICON_DIR = 16;
inline constexpr std::int32_t CMD_QUERY_ICON_PALETTE = 17;
inline constexpr std::int32_t CMD_OP_18 = 18;

// CommandHeader: u64 window, i32 code, i32 length, then `length` payload bytes.
inline constexpr std::size_t COMMAND_HEADER_SIZE = 16;
inline constexpr std::size_t COMMAND_WINDOW_OFFSET = 0;
inline constexpr std::size_t COMMAND_CODE_OFFSET = 8;
inline constexpr std::size_t COMMAND_LENGTH_OFFSET = 12;

struct CommandHeader {
  std::uint64_t window;
  std::int32_t code;
  std::int32_t length;
};
static_assert(sizeof(CommandHeader) == COMMAND_HEADER_SIZE);

// Window manager to module: an i32 length word w, then a body.
//   w >= 1: w bytes (a reply, or unsolicited data outside an exchange)
//   w == 0: empty reply;  w == -1: the command failed
//   w <= -2: an event record of -w - 1 bytes
inline constexpr std::int32_t REPLY_EMPTY = 0;
inline constexpr std::int32_t REPLY_FAILED = -1;

// Event record: u64 event word, then one 192-byte X event.
inline constexpr std::size_t EVENT_WORD_SIZE = 8;
inline constexpr std::size_t X_EVENT_SIZE = 192;
inline constexpr std::size_t EVENT_RECORD_SIZE = EVENT_WORD_SIZE + X_EVENT_SIZE;
inline constexpr std::int32_t EVENT_RECORD_WORD = -static_cast<std::int32_t>(EVENT_RECORD_SIZE) - 1;

// CMD_ADD_APP_ICON payload: i32 pos_x, i32 pos_y, u64 pixmap, u64 select_pixmap, u64 extra,
// the label with its zero byte at offset 32, padding to 40 + label length.
inline constexpr std::size_t APP_ICON_POS_X_OFFSET = 0;
inline constexpr std::size_t APP_ICON_POS_Y_OFFSET = 4;
inline constexpr std::size_t APP_ICON_PIXMAP_OFFSET = 8;
inline constexpr std::size_t APP_ICON_SELECT_PIXMAP_OFFSET = 16;
inline constexpr std::size_t APP_ICON_EXTRA_OFFSET = 24;
inline constexpr std::size_t APP_ICON_NAME_OFFSET = 32;
inline constexpr std::size_t APP_ICON_FIXED_SIZE = 40;
inline constexpr std::int32_t APP_ICON_DEFAULT_POSITION = INT32_MIN;  // 0x80000000

inline constexpr std::size_t REGISTER_PAYLOAD_SIZE = 8;
inline constexpr std::size_t OP_18_PAYLOAD_SIZE = 12;
inline constexpr std::size_t PALETTE_ENTRY_SIZE = 8;

// Bounds on what a length word from the window manager may make this side allocate. Bodies
// above the receive limit are read through the buffer in pieces (only the first bytes of an
// event record matter, unsolicited data is discarded); a reply above the reply limit is read and
// dropped, and its exchange fails.
inline constexpr std::size_t MODULE_RECEIVE_LIMIT = 64 * 1024;
inline constexpr std::size_t MODULE_REPLY_LIMIT = 16 * 1024 * 1024;
