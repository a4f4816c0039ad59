// Arbitrary bytes to read_ppm and reduce_picture. The first byte chooses the path:
//   bit 0   dithering
//   bits 1-2 colour map: 0 two colours, 1 eight colours, 2 256 colours at maximum 65535,
//            3 read from the input itself, before the picture
//   bits 3-7 seed of the start errors
// Every reduction runs through both the fast search and the linear reference, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "colour_reduction.h"
#include "ppm_reader.h"
#include "raii_deleters.h"

namespace {

// Small enough that no input can make the target run out of memory.
constexpr std::size_t MAX_PIXELS = 1 << 16;

PpmPicture builtin_map(int which) {
  PpmPicture map;
  const int count = which == 0 ? 2 : which == 1 ? 8 : 256;
  map.width = count;
  map.height = 1;
  map.max_value = which == 2 ? 65535 : 255;
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < count * 3; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    map.samples.push_back(static_cast<std::uint16_t>(x % (map.max_value + 1u)));
  }
  map.rows.push_back(0);
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t rest = size - 1;
  std::unique_ptr<std::FILE, FileCloser> stream(
      fmemopen(const_cast<std::uint8_t*>(data + 1), rest, "r"));
  if (!stream) return 0;

  PpmLimits limits;
  limits.max_pixels = MAX_PIXELS;
  PpmPicture map;
  const int which = (choice >> 1) & 3;
  if (which == 3) {
    if (read_ppm(stream.get(), map, limits) != PpmStatus::ok || map.pixel_count() == 0) return 0;
  } else {
    map = builtin_map(which);
  }
  const long start = std::ftell(stream.get());

  ReduceOptions fast;
  fast.note_stream = nullptr;
  fast.limits = limits;
  fast.seed = choice >> 3;
  ReduceOptions slow = fast;
  slow.linear_search = true;
  const bool dither = choice & 1;

  PpmPicture map_slow = map;
  IndexedImage a, b;
  const ReduceResult ra = reduce_picture(stream.get(), dither, map, a, fast);
  std::fseek(stream.get(), start, SEEK_SET);
  const ReduceResult rb = reduce_picture(stream.get(), dither, map_slow, b, slow);
  if (ra.status != rb.status || ra.ppm != rb.ppm || a.indices != b.indices) std::abort();
  if (ra.status == ReduceStatus::ok) {
    const std::size_t entries = map.pixel_count() < 256 ? map.pixel_count() : 256;
    for (std::uint8_t index : a.indices) {
      if (index >= entries) std::abort();
    }
  }
  return 0;
}
