// Peak heap and allocation count of one icon load. malloc and friends are interposed here and
// forwarded to the C library, so every allocation the loader makes is seen.
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/icons/bench_icons.h"
#include "formats/icon/icon_loader.h"

// The C library's own entry points under glibc. The replacements below must call these, as calling
// malloc from inside malloc would recurse without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

// Off except during a measured load, so that allocations for paths, file writing and printing stay
// out of the figures.
bool counting = false;
std::size_t live = 0;
std::size_t peak = 0;
std::size_t calls = 0;
std::size_t largest = 0;

void* note(void* p) {
  if (p && counting) {
    // This is the block's usable size, which can exceed the size asked for, so the totals reflect
    // what the heap really hands out.
    std::size_t n = malloc_usable_size(p);
    live += n;
    ++calls;
    if (n > largest) largest = n;
    if (live > peak) peak = live;
  }
  return p;
}

// Must run before the block is released, since its size is read from the block itself.
void forget(void* p) {
  if (p && counting) live -= malloc_usable_size(p);
}

}  // namespace

extern "C" void* malloc(std::size_t n) { return note(__libc_malloc(n)); }
extern "C" void* calloc(std::size_t a, std::size_t b) { return note(__libc_calloc(a, b)); }
// The old size is taken off before the new one is added, so a moment when both blocks exist during
// a move does not show in the peak.
extern "C" void* realloc(void* p, std::size_t n) {
  forget(p);
  return note(__libc_realloc(p, n));
}
extern "C" void free(void* p) {
  forget(p);
  __libc_free(p);
}

namespace {

void measure(const char* name, const std::string& path, double plane_bytes) {
  live = peak = calls = largest = 0;
  counting = true;
  IconRecord* icon = icon_load_file(path.c_str());
  // Read between load and free: what the finished icon keeps, whereas peak also includes temporary
  // buffers.
  std::size_t held = live;
  if (icon) icon_free(icon);
  counting = false;
  if (!icon) {
    std::printf("%-26s did not load\n", name);
    return;
  }
  std::printf("%-26s peak heap %9zu bytes, held %9zu, %2zu allocations, largest %9zu", name, peak,
              held, calls, largest);
  // A peak of 4,200,000 bytes over 4,000,000 bytes of pixels prints 1.050; a plane_bytes of 0
  // leaves the ratio out.
  if (plane_bytes > 0)
    std::printf(", peak / pixel data %.3f", static_cast<double>(peak) / plane_bytes);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string planar = write_planar_icon(dir + "/mem_planar.info", 2000, 2000, 8);
  std::string raw = write_colour_icon(dir + "/mem_colour_raw.info", false);
  std::string rle = write_colour_icon(dir + "/mem_colour_rle.info", true);
  measure("planar 2000x2000x8", planar, 4'000'000.0);
  // The pixel data here counts one byte for each of the 65,536 pixels and 768 for a palette of 256
  // colours.
  measure("colour 256x256 raw", raw, 65536.0 + 3 + 768);
  measure("colour 256x256 run-length", rle, 65536.0 + 3 + 768);
  std::remove(planar.c_str());
  std::remove(raw.c_str());
  std::remove(rle.c_str());
  return 0;
}
