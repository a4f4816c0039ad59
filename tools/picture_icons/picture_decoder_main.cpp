// picture-decoder LIMIT: decodes the pictures the tools send it, one after another, over the
// socket on its standard input, each under a CPU-time limit (past it the process ends by
// SIGPROF, which the tool reports), the whole process under the memory limit of LIMIT bytes
// (the tool's, for its box). Started by the tools only.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/icon/icon_format.h"
#include "tools/picture_icons/picture_decode.h"
#include "tools/picture_icons/picture_decoder_child.h"
#include "tools/picture_icons/picture_decoder_protocol.h"

namespace {

bool read_all(void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(0, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// What the tool is told when the decoder cannot have the memory a picture asks for: made before
// the first picture, since by then there may be none to make it with.
const PictureResult* out_of_memory = nullptr;

[[noreturn]] void reply_out_of_memory() {
  _exit(picture_decoder_reply(0, *out_of_memory, {}) ? 0 : 1);
}

// The picture library ends the process when an allocation fails (a GLib error, which would
// show as a breakpoint trap): the tool is told why instead.
GLogWriterOutput on_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & G_LOG_LEVEL_ERROR) != 0) {
    for (gsize k = 0; k < count; ++k) {
      if (std::strcmp(fields[k].key, "MESSAGE") == 0 && fields[k].length < 0 &&
          std::strstr(static_cast<const char*>(fields[k].value), "failed to allocate") != nullptr) {
        reply_out_of_memory();
      }
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long given_bytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (end == nullptr || *end != '\0' || given_bytes < picture_decoder_memory(1) ||
      given_bytes > picture_decoder_memory(ICON_IMAGE_MAX_SIDE)) {
    return 2;
  }
  static const PictureResult memory_reason = picture_decoder_out_of_memory(given_bytes);
  out_of_memory = &memory_reason;
  g_log_set_writer_func(on_log, nullptr, nullptr);
  picture_decoder_limit(given_bytes);
  for (;;) {
    PictureDecoderRequest request{};
    if (!read_all(&request, sizeof request)) return 0;  // the tool is done
    if (request.magic != PICTURE_DECODER_MAGIC || request.length > PICTURE_MAX_BYTES ||
        request.size < 1 || request.size > ICON_IMAGE_MAX_SIDE) {
      return 2;
    }
    std::vector<std::uint8_t> bytes(request.length);
    if (!read_all(bytes.data(), bytes.size())) return 0;

    RgbaPicture picture;
    picture_decoder_cpu_limit(PICTURE_DECODER_CPU_SECONDS);
    PictureResult result;
    try {
      result = decode_picture(bytes, {request.size, request.size_given != 0}, picture);
    } catch (const std::bad_alloc&) {
      reply_out_of_memory();
    }
    picture_decoder_cpu_limit(0);
    if (!picture_decoder_reply(0, result, picture)) return 0;
  }
}
