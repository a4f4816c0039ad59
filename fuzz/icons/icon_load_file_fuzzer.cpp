// Loads arbitrary bytes as an icon file and touches every byte the record claims to own. Each
// input is loaded twice: from a stream that can seek (the loader's file path) and through a pipe
// (its path for streams that cannot tell their size); both must give the same record, and a
// failed load must come with its reason.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_loader.h"

namespace {

volatile unsigned sink;

std::size_t image_bytes(const IconImage& image) {
  if (image.img_depth == CHUNKY_IMAGE_DEPTH) return chunky_image_bytes(image);
  return plane_data_size(image.img_width, image.img_height, image.img_depth);
}

void touch_image(const IconImage* image) {
  if (!image || !image->img_data) return;
  std::size_t n = image_bytes(*image);
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += image->img_data[i];
  sink = sum;
}

void touch_text(const char* text) {
  if (!text) return;
  unsigned sum = 0;
  while (*text) sum += static_cast<unsigned char>(*text++);
  sink = sum;
}

void touch(const IconRecord& icon) {
  touch_image(icon.image);
  touch_image(icon.select_image);
  touch_text(icon.default_tool);
  touch_text(icon.tool_window);
  if (icon.tool_types)
    for (char** entry = icon.tool_types; *entry; ++entry) touch_text(*entry);
}

// The input written whole into a pipe (grown to hold it), then loaded from the pipe's read end.
// Inputs larger than a pipe can take are not loaded this way.
IconRecord* load_through_pipe(const std::uint8_t* data, std::size_t size, bool& loaded) {
  static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipe_signal_ignored;
  loaded = false;
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  if (size > 65536) fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
  std::size_t done = 0;
  int flags = fcntl(fds[1], F_GETFL);
  fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  while (done < size) {
    ssize_t n = write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  if (done < size) {
    close(fds[0]);
    return nullptr;
  }
  std::FILE* stream = fdopen(fds[0], "rb");
  if (!stream) {
    close(fds[0]);
    return nullptr;
  }
  loaded = true;
  IconRecord* icon = icon_load_stream(stream);
  std::fclose(stream);
  return icon;
}

bool same_image(const IconImage* a, const IconImage* b) {
  if (!a || !b) return a == b;
  if (a->img_width != b->img_width || a->img_height != b->img_height ||
      a->img_depth != b->img_depth || !a->img_data != !b->img_data)
    return false;
  if (!a->img_data) return true;
  return std::memcmp(a->img_data, b->img_data, image_bytes(*a)) == 0;
}

bool same_record(const IconRecord& a, const IconRecord& b) {
  return a.box_width == b.box_width && a.box_height == b.box_height &&
         same_image(a.image, b.image) && same_image(a.select_image, b.select_image) &&
         !a.default_tool == !b.default_tool && !a.tool_types == !b.tool_types &&
         !a.tool_window == !b.tool_window && !a.drawer == !b.drawer &&
         (!a.drawer || (a.drawer->drawer_flags == b.drawer->drawer_flags &&
                        a.drawer->drawer_view == b.drawer->drawer_view));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  IconLoadReport report;
  IconRecord* icon = icon_load_stream_report(stream, &report);
  std::fclose(stream);
  // A failed load always says why, and a successful one notes nothing.
  if (!icon != (report.fault != IconLoadFault::none)) std::abort();
  if (icon) touch(*icon);
  bool piped = false;
  IconRecord* from_pipe = load_through_pipe(data, size, piped);
  if (from_pipe) touch(*from_pipe);
  if (piped && (!icon != !from_pipe || (icon && !same_record(*icon, *from_pipe)))) std::abort();
  if (icon) icon_free(icon);
  if (from_pipe) icon_free(from_pipe);
  return 0;
}
