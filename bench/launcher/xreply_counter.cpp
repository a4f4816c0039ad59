// Preloaded into runicons by the benchmark: counts the waits for X replies and the colours
// allocated, in a shared counter file named by ORVEX_XCOUNT_FILE, so the benchmark can read them
// while runicons runs.
//
// A blocking round trip is a wait for a reply to requests sent since the previous wait: every
// Xlib reply (_XReply), and the first AllocColor reply collected through XCB after a run of
// AllocColor requests. The replies to the rest of such a run arrive behind the first one (the
// server answers in order), so collecting them adds the server's work but no further latency.
#include <X11/Xlibint.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

#include "bench/launcher/xreply_counters.h"

namespace {

using Counters = XReplyCounters;

Counters* counters() {
  static Counters* mapped = [] {
    const char* path = std::getenv("ORVEX_XCOUNT_FILE");
    if (!path) return static_cast<Counters*>(nullptr);
    int fd = open(path, O_RDWR);
    if (fd < 0) return static_cast<Counters*>(nullptr);
    void* p = mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<Counters*>(p);
  }();
  return mapped;
}

// AllocColor requests sent through XCB whose replies nobody has waited for yet.
bool unanswered_requests = false;

void count(std::uint64_t Counters::*field) {
  if (Counters* c = counters()) __atomic_add_fetch(&(c->*field), 1, __ATOMIC_RELAXED);
}

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" Status _XReply(Display* display, xReply* reply, int extra, Bool discard) {
  static auto real = next_symbol<Status (*)(Display*, xReply*, int, Bool)>("_XReply");
  count(&Counters::round_trips);
  unanswered_requests = false;
  return real(display, reply, extra, discard);
}

extern "C" Status XAllocColor(Display* display, Colormap colormap, XColor* colour) {
  static auto real = next_symbol<Status (*)(Display*, Colormap, XColor*)>("XAllocColor");
  count(&Counters::sync_colours);
  return real(display, colormap, colour);
}

extern "C" xcb_alloc_color_cookie_t xcb_alloc_color(xcb_connection_t* connection,
                                                    xcb_colormap_t colormap, uint16_t red,
                                                    uint16_t green, uint16_t blue) {
  static auto real = next_symbol<xcb_alloc_color_cookie_t (*)(
      xcb_connection_t*, xcb_colormap_t, uint16_t, uint16_t, uint16_t)>("xcb_alloc_color");
  count(&Counters::pipelined_colours);
  unanswered_requests = true;
  return real(connection, colormap, red, green, blue);
}

extern "C" xcb_alloc_color_reply_t* xcb_alloc_color_reply(xcb_connection_t* connection,
                                                          xcb_alloc_color_cookie_t cookie,
                                                          xcb_generic_error_t** error) {
  static auto real =
      next_symbol<xcb_alloc_color_reply_t* (*)(xcb_connection_t*, xcb_alloc_color_cookie_t,
                                               xcb_generic_error_t**)>("xcb_alloc_color_reply");
  if (unanswered_requests) {
    count(&Counters::round_trips);
    unanswered_requests = false;
  }
  return real(connection, cookie, error);
}
