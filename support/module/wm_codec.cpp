/*
 * Translates between the raw bytes of a module's pipe and typed commands, replies and event
 * records. wm_take_command peels one complete command off the front of a growing buffer, and its
 * payload can then go to the app-icon or event-record decoder. The put functions work the other
 * way and append to a vector, so several messages can gather there before they are written. Values
 * are copied byte for byte, so both ends must share byte order and type sizes.
 */
#include <X11/Xlib.h>

#include <cstring>

#include "support/module/wm_codec.h"

// Events are copied as X_EVENT_SIZE raw bytes in both directions, so with any other size of XEvent
// the copies would overrun it or leave part of it out.
static_assert(sizeof(XEvent) == X_EVENT_SIZE);

namespace {

// Copying with memcpy allows a field at any alignment. There is no bounds check here: the caller
// must know that sizeof(T) bytes exist at offset.
template <typename T>
T field(const unsigned char* bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

void append(std::vector<unsigned char>& out, const void* bytes, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (size > 0) out.insert(out.end(), b, b + size);
}

}  // namespace

bool wm_decode_header(const unsigned char* bytes, CommandHeader& header) {
  header.window = field<std::uint64_t>(bytes, COMMAND_WINDOW_OFFSET);
  header.code = field<std::int32_t>(bytes, COMMAND_CODE_OFFSET);
  header.length = field<std::int32_t>(bytes, COMMAND_LENGTH_OFFSET);
  // The header has been filled in even when its length is refused.
  return header.length >= 0 && static_cast<std::size_t>(header.length) <= WM_PAYLOAD_LIMIT;
}

CommandTake wm_take_command(std::vector<unsigned char>& incoming, ReceivedCommand& command) {
  if (incoming.size() < COMMAND_HEADER_SIZE) return CommandTake::need_more;
  CommandHeader header;
  if (!wm_decode_header(incoming.data(), header)) return CommandTake::broken;
  std::size_t total = COMMAND_HEADER_SIZE + static_cast<std::size_t>(header.length);
  // Nothing has been consumed yet, so the caller can append more bytes to incoming and call again.
  if (incoming.size() < total) return CommandTake::need_more;
  command.window = header.window;
  command.code = header.code;
  command.payload.assign(incoming.begin() + COMMAND_HEADER_SIZE,
                         incoming.begin() + static_cast<long>(total));
  // Bytes of a following command move to the front, ready for the next call.
  incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(total));
  return CommandTake::command;
}

bool wm_decode_app_icon(std::span<const unsigned char> payload, AppIconRequest& request) {
  if (payload.size() < APP_ICON_FIXED_SIZE) return false;
  const unsigned char* p = payload.data();
  request.pos_x = field<std::int32_t>(p, APP_ICON_POS_X_OFFSET);
  request.pos_y = field<std::int32_t>(p, APP_ICON_POS_Y_OFFSET);
  request.pixmap = field<std::uint64_t>(p, APP_ICON_PIXMAP_OFFSET);
  request.select_pixmap = field<std::uint64_t>(p, APP_ICON_SELECT_PIXMAP_OFFSET);
  request.extra = field<std::uint64_t>(p, APP_ICON_EXTRA_OFFSET);
  const auto* name = reinterpret_cast<const char*>(p + APP_ICON_NAME_OFFSET);
  // The subtraction relies on APP_ICON_NAME_OFFSET being no larger than APP_ICON_FIXED_SIZE, which
  // the size check above guarantees is present.
  request.label.assign(name, strnlen(name, payload.size() - APP_ICON_NAME_OFFSET));
  return true;
}

bool wm_decode_event_record(std::span<const unsigned char> payload, std::uint64_t& event_word,
                            _XEvent& event) {
  if (payload.size() < EVENT_RECORD_SIZE) return false;
  event_word = field<std::uint64_t>(payload.data(), 0);
  std::memcpy(static_cast<void*>(&event), payload.data() + EVENT_WORD_SIZE, X_EVENT_SIZE);
  return true;
}

void wm_put_reply(std::vector<unsigned char>& out, std::int32_t word, const void* body,
                  std::size_t size) {
  append(out, &word, sizeof word);
  append(out, body, size);
}

void wm_put_event(std::vector<unsigned char>& out, std::uint64_t event_word, const _XEvent& event) {
  std::int32_t word = EVENT_RECORD_WORD;
  append(out, &word, sizeof word);
  append(out, &event_word, EVENT_WORD_SIZE);
  append(out, &event, X_EVENT_SIZE);
}
