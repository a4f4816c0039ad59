#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "common/descriptor_io.h"
#include "tools/picture_icons/picture_decoder_child.h"
#include "tools/picture_icons/picture_decoder_protocol.h"

void picture_decoder_limit([[maybe_unused]] std::uint64_t bytes) {
#ifndef ORVEX_SANITIZED
  // AddressSanitizer's shadow memory alone is far larger: the sanitizer trees go without.
#if defined(__FreeBSD__)
  // The data limit bounds only the break there, and malloc maps its memory.
  const rlim_t limit = bytes + PICTURE_DECODER_MAPPINGS;
  const int resource = RLIMIT_AS;
#else
  const rlim_t limit = bytes;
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
}

void picture_decoder_cpu_limit(int seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

PictureResult picture_decoder_out_of_memory(std::uint64_t bytes) {
  return {PictureStatus::out_of_memory, 0,
          "out of memory (a decoder may use " + std::to_string(bytes >> 20) +
              " MiB for pictures of this size)"};
}

bool picture_decoder_reply(int socket, const PictureResult& result, const RgbaPicture& picture) {
  // A view: a decoder out of memory still replies.
  const std::string_view reason =
      std::string_view(result.reason).substr(0, PICTURE_DECODER_MAX_REASON);
  const bool ok = result.status == PictureStatus::ok;
  const PictureDecoderReply reply{PICTURE_DECODER_MAGIC,  static_cast<std::uint32_t>(result.status),
                                  result.error,           static_cast<std::uint32_t>(reason.size()),
                                  ok ? picture.width : 0, ok ? picture.height : 0};
  return socket_send_all(socket, &reply, sizeof reply) == 0 &&
         socket_send_all(socket, reason.data(), reason.size()) == 0 &&
         (!ok || socket_send_all(socket, picture.rgba.data(), picture.rgba.size()) == 0);
}
