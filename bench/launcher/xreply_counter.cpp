// Preloaded into runicons by the benchmark: counts the X requests that wait for a reply (every
// round trip of Xlib goes through _XReply) and the colours allocated, in a shared counter file
// named by ORVEX_XCOUNT_FILE, so the benchmark can read them while runicons runs.
#include <X11/Xlibint.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct Counters {
  std::uint64_t round_trips;
  std::uint64_t colours;
};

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

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" Status _XReply(Display* display, xReply* reply, int extra, Bool discard) {
  static auto real = next_symbol<Status (*)(Display*, xReply*, int, Bool)>("_XReply");
  if (Counters* c = counters()) __atomic_add_fetch(&c->round_trips, 1, __ATOMIC_RELAXED);
  return real(display, reply, extra, discard);
}

extern "C" Status XAllocColor(Display* display, Colormap colormap, XColor* colour) {
  static auto real = next_symbol<Status (*)(Display*, Colormap, XColor*)>("XAllocColor");
  if (Counters* c = counters()) __atomic_add_fetch(&c->colours, 1, __ATOMIC_RELAXED);
  return real(display, colormap, colour);
}
