/*
 * Builds the log text for one received command: code, window and payload length first, then fields
 * decoded according to the code. The payload is only read, and one that is too short or fails to
 * decode yields " short" in place of its fields, so a malformed command still gets a line. Codes
 * without a case of their own get the common prefix alone.
 */
#include <X11/Xlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "support/module/module_protocol.h"
#include "support/module/wm_codec.h"
#include "tools/common/text_quote.h"
#include "tools/wmhost/wmhost_log.h"

namespace {

// memcpy is used because the bytes at offset need not be aligned for T. The range is not checked
// here: callers compare the payload size first.
template <typename T>
T field(std::span<const unsigned char> payload, std::size_t offset) {
  T value{};
  std::memcpy(&value, payload.data() + offset, sizeof value);
  return value;
}

std::string hex(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes in all.
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

std::string app_icon_fields(std::span<const unsigned char> payload) {
  AppIconRequest request;
  if (!wm_decode_app_icon(payload, request)) return " short";
  return " pos=" + std::to_string(request.pos_x) + "," + std::to_string(request.pos_y) +
         " pixmap=" + hex(request.pixmap) + " select=" + hex(request.select_pixmap) +
         " extra=" + hex(request.extra) + " name=" + quote_text(request.label);
}

std::string forward_fields(std::span<const unsigned char> payload) {
  std::uint64_t word = 0;
  XEvent event;
  if (!wm_decode_event_record(payload, word, event)) return " short";
  return " word=" + hex(word) + " type=" + std::to_string(event.type) +
         " event_window=" + hex(event.xany.window);
}

}  // namespace

std::string wmhost_describe_command(std::uint64_t window, std::int32_t code,
                                    std::span<const unsigned char> payload) {
  std::string line = "cmd=" + std::to_string(code) + " window=" + hex(window) +
                     " len=" + std::to_string(payload.size());
  switch (code) {
    case CMD_FORWARD_EVENT:
      line += forward_fields(payload);
      break;
    case CMD_REGISTER:
      line += payload.size() >= REGISTER_PAYLOAD_SIZE
                  ? " value=" + hex(field<std::uint64_t>(payload, 0))
                  : std::string(" short");
      break;
    case CMD_ADD_APP_ICON:
      line += app_icon_fields(payload);
      break;
    case CMD_MESSAGE:
      // The length is passed explicitly because the payload need not end in a null byte.
      line +=
          " text=" + quote_text({reinterpret_cast<const char*>(payload.data()), payload.size()});
      break;
    case CMD_OP_18:
      // Three 32-bit integers are read, at byte offsets 0, 4 and 8.
      line += payload.size() >= OP_18_PAYLOAD_SIZE
                  ? " values=" + std::to_string(field<std::int32_t>(payload, 0)) + "," +
                        std::to_string(field<std::int32_t>(payload, 4)) + "," +
                        std::to_string(field<std::int32_t>(payload, 8))
                  : std::string(" short");
      break;
    default:
      break;
  }
  return line;
}
