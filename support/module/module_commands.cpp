// One operation per command of the catalogue; none keeps state.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "support/module/module_commands.h"

namespace {

// Copies the value's bytes in host order to a place that need not be aligned. The argument's type
// sets how many bytes are written, so it must have the wire width.
template <typename T>
void put(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

int module_forward_event(std::uint64_t event_word, const XEvent* event) {
  unsigned char payload[EVENT_RECORD_SIZE];
  put(payload, event_word);
  std::memcpy(payload + EVENT_WORD_SIZE, event, X_EVENT_SIZE);
  return module_command(module_window, CMD_FORWARD_EVENT, payload);
}

// These four send a bare 16-byte header, yet still wait for the window manager's reply word.
int module_window_op6(std::uint64_t window) { return module_command_empty(window, CMD_OP_6); }
int module_window_op9(std::uint64_t window) { return module_command_empty(window, CMD_OP_9); }
int module_window_op10(std::uint64_t window) { return module_command_empty(window, CMD_OP_10); }
int module_window_op11(std::uint64_t window) { return module_command_empty(window, CMD_OP_11); }

int module_window_op18(std::uint64_t window, std::int32_t a, std::int32_t b, std::int32_t c) {
  unsigned char payload[OP_18_PAYLOAD_SIZE];
  put(payload, a);
  put(payload + 4, b);
  put(payload + 8, c);
  return module_command(window, CMD_OP_18, payload);
}

int module_message(std::uint64_t window, const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // An empty text has length 0, so just the header is sent.
  return module_command(window, CMD_MESSAGE, {bytes, std::strlen(text)});
}

std::uint64_t module_add_app_icon(std::uint64_t window, std::int32_t pos_x, std::int32_t pos_y,
                                  const char* label, std::uint64_t pixmap,
                                  std::uint64_t select_pixmap, std::uint64_t extra) {
  std::size_t label_length = std::strlen(label);
  // Keeps size within the signed 32-bit length field of the command header.
  if (label_length > static_cast<std::size_t>(INT32_MAX) - APP_ICON_FIXED_SIZE) return 0;
  std::size_t size = APP_ICON_FIXED_SIZE + label_length;
  // The trailing () zeroes the block, so the padding goes out as zeros. For the label abc, size is
  // 43: the text and its zero byte fill offsets 32 to 35, and 36 to 42 are padding.
  std::unique_ptr<unsigned char[]> payload(new (std::nothrow) unsigned char[size]());
  if (!payload) return 0;
  put(payload.get() + APP_ICON_POS_X_OFFSET, pos_x);
  put(payload.get() + APP_ICON_POS_Y_OFFSET, pos_y);
  put(payload.get() + APP_ICON_PIXMAP_OFFSET, pixmap);
  put(payload.get() + APP_ICON_SELECT_PIXMAP_OFFSET, select_pixmap);
  put(payload.get() + APP_ICON_EXTRA_OFFSET, extra);
  std::memcpy(payload.get() + APP_ICON_NAME_OFFSET, label, label_length + 1);

  ModuleReply reply;
  int result = module_exchange(window, CMD_ADD_APP_ICON, {payload.get(), size}, reply);
  // Covers failure (-1), an empty reply (0, with reply null) and a body too short to hold the
  // 8-byte id.
  if (result < 8) return 0;
  std::uint64_t id = 0;
  std::memcpy(&id, reply.get(), sizeof id);
  return id;
}

std::unique_ptr<char[]> module_icon_dir() {
  ModuleReply reply;
  int result = module_exchange(0, CMD_QUERY_ICON_DIR, {}, reply);
  // A failed and an empty reply both give none, whereas a body of one zero byte gives an empty
  // text.
  if (result <= 0) return nullptr;
  // The text should end in its zero byte; one is added when it does not, so that the text
  // never runs past its buffer.
  std::size_t length = static_cast<std::size_t>(result);
  bool terminated = std::memchr(reply.get(), 0, length) != nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[terminated ? length : length + 1]);
  if (!text) return nullptr;
  std::memcpy(text.get(), reply.get(), length);
  if (!terminated) text[length] = '\0';
  return text;
}

// Hands the reply over undecoded; whatever reply held before is released when the exchange starts.
int module_icon_palette(std::uint64_t window, ModuleReply& reply) {
  return module_exchange(window, CMD_QUERY_ICON_PALETTE, {}, reply);
}
