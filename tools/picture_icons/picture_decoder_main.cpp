// picture-decoder LIMIT: decodes the pictures the tools send it, one after another, over the
// socket on its standard input, each under a CPU-time limit (past it the process ends by
// SIGPROF, which the tool reports), the whole process under the memory limit of LIMIT bytes
// (the tool's, for its box). Started by the tools only.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "formats/icon/icon_format.h"
#include "tools/picture_icons/picture_decode.h"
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

bool write_all(const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(0, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void cpu_limit(int seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long given_bytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (end == nullptr || *end != '\0' || given_bytes < picture_decoder_memory(1) ||
      given_bytes > picture_decoder_memory(ICON_IMAGE_MAX_SIDE)) {
    return 2;
  }
#ifndef ORVEX_SANITIZED
  // AddressSanitizer's shadow memory alone is far larger: the sanitizer trees go without.
#if defined(__FreeBSD__)
  // The data limit bounds only the break there, and malloc maps its memory.
  const rlim_t limit = given_bytes + PICTURE_DECODER_MAPPINGS;
  const int resource = RLIMIT_AS;
#else
  const rlim_t limit = given_bytes;
  const int resource = RLIMIT_DATA;
#endif
  rlimit memory{limit, limit};
  // A lower limit the tool was given stays.
  if (rlimit given{}; getrlimit(resource, &given) == 0 && given.rlim_max < limit) {
    memory = {given.rlim_max, given.rlim_max};
  }
  setrlimit(resource, &memory);
#endif
  std::signal(SIGPROF, SIG_DFL);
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
    cpu_limit(PICTURE_DECODER_CPU_SECONDS);
    const PictureResult result =
        decode_picture(bytes, {request.size, request.size_given != 0}, picture);
    cpu_limit(0);

    const std::string reason = result.reason.substr(0, PICTURE_DECODER_MAX_REASON);
    const bool ok = result.status == PictureStatus::ok;
    const PictureDecoderReply reply{
        PICTURE_DECODER_MAGIC,  static_cast<std::uint32_t>(result.status),
        result.error,           static_cast<std::uint32_t>(reason.size()),
        ok ? picture.width : 0, ok ? picture.height : 0};
    if (!write_all(&reply, sizeof reply) || !write_all(reason.data(), reason.size()) ||
        (ok && !write_all(picture.rgba.data(), picture.rgba.size()))) {
      return 0;
    }
  }
}
