// Arbitrary byte streams from a module into the window manager's decoding: commands are taken
// off the stream as it arrives in pieces, and every payload is also read as an app-icon request
// and as an event record. The first byte gives the size of the pieces (0: all at once); the rest
// is what arrives on the command pipe.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/module/wm_codec.h"

namespace {

// What a decoded command may be checked against: the stream as it was sent.
void check_command(const std::uint8_t* stream, std::size_t stream_size, std::size_t at,
                   const ReceivedCommand& command) {
  // The command lies inside the stream, at the place the bytes taken so far end.
  if (at + COMMAND_HEADER_SIZE + command.payload.size() > stream_size) std::abort();
  CommandHeader header;
  if (!wm_decode_header(stream + at, header)) std::abort();
  if (header.window != command.window || header.code != command.code ||
      static_cast<std::size_t>(header.length) != command.payload.size())
    std::abort();
  if (!command.payload.empty() && std::memcmp(stream + at + COMMAND_HEADER_SIZE,
                                              command.payload.data(), command.payload.size()) != 0)
    std::abort();
}

void check_app_icon(std::span<const unsigned char> payload) {
  AppIconRequest request;
  request.pos_x = 7;
  request.label = "untouched";
  if (!wm_decode_app_icon(payload, request)) {
    if (payload.size() >= APP_ICON_FIXED_SIZE) std::abort();
    if (request.pos_x != 7 || request.label != "untouched") std::abort();
    return;
  }
  if (payload.size() < APP_ICON_FIXED_SIZE) std::abort();
  // The label is the bytes from its offset up to the first zero byte, ending inside the payload.
  const std::size_t room = payload.size() - APP_ICON_NAME_OFFSET;
  const std::size_t length = request.label.size();
  if (length > room) std::abort();
  if (length > 0 &&
      std::memcmp(request.label.data(), payload.data() + APP_ICON_NAME_OFFSET, length) != 0)
    std::abort();
  if (request.label.find('\0') != std::string::npos) std::abort();
  if (length < room && payload[APP_ICON_NAME_OFFSET + length] != 0) std::abort();
  std::int32_t pos_x;
  std::memcpy(&pos_x, payload.data() + APP_ICON_POS_X_OFFSET, sizeof pos_x);
  if (request.pos_x != pos_x) std::abort();
}

void check_event_record(std::span<const unsigned char> payload) {
  std::uint64_t word = 0;
  XEvent event;
  if (!wm_decode_event_record(payload, word, event)) {
    if (payload.size() >= EVENT_RECORD_SIZE) std::abort();
    return;
  }
  if (payload.size() < EVENT_RECORD_SIZE) std::abort();
  // Put back as an event record, it gives the same bytes after the length word.
  std::vector<unsigned char> out;
  wm_put_event(out, word, event);
  std::int32_t length_word;
  if (out.size() != sizeof length_word + EVENT_RECORD_SIZE) std::abort();
  std::memcpy(&length_word, out.data(), sizeof length_word);
  if (length_word != EVENT_RECORD_WORD) std::abort();
  if (std::memcmp(out.data() + sizeof length_word, payload.data(), EVENT_RECORD_SIZE) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The codec buffers what it has been given; a bound on the input bounds what it holds.
  constexpr std::size_t LIMIT = 1 << 16;
  if (size < 1 || size > LIMIT) return 0;
  const std::size_t step = data[0] == 0 ? size : data[0];
  const std::uint8_t* stream = data + 1;
  const std::size_t stream_size = size - 1;

  std::vector<unsigned char> incoming;
  std::size_t fed = 0;
  std::size_t taken = 0;  // stream bytes of the commands decoded so far
  bool broken = false;
  while (!broken && fed < stream_size) {
    const std::size_t piece = std::min(step, stream_size - fed);
    incoming.insert(incoming.end(), stream + fed, stream + fed + piece);
    fed += piece;
    for (;;) {
      ReceivedCommand command;
      const CommandTake take = wm_take_command(incoming, command);
      if (take == CommandTake::need_more) break;
      if (take == CommandTake::broken) {
        // Only a header whose length is refused breaks the stream.
        CommandHeader header;
        if (incoming.size() < COMMAND_HEADER_SIZE || wm_decode_header(incoming.data(), header))
          std::abort();
        broken = true;
        break;
      }
      check_command(stream, stream_size, taken, command);
      taken += COMMAND_HEADER_SIZE + command.payload.size();
      check_app_icon(command.payload);
      check_event_record(command.payload);
    }
    // Nothing is lost or made up: what is held is what was fed and not yet taken.
    if (taken + incoming.size() != fed) std::abort();
    if (incoming.size() > 0 && std::memcmp(incoming.data(), stream + taken, incoming.size()) != 0)
      std::abort();
  }
  // A stream that ends while a command is incomplete leaves it waiting, never decoded.
  if (!broken && incoming.size() >= COMMAND_HEADER_SIZE) {
    CommandHeader header;
    if (!wm_decode_header(incoming.data(), header)) std::abort();
    if (incoming.size() >= COMMAND_HEADER_SIZE + static_cast<std::size_t>(header.length))
      std::abort();
  }
  return 0;
}
