// Arbitrary bytes to read_ppm and reduce_picture. The first byte chooses the path:
//   bit 0   dithering
//   bits 1-2 colour map: 0 two greys (grey colours are answered from a table), 1 eight
//            colours, 2 256 colours at maximum 65535,
//            3 read from the input itself, before the picture
//   bits 3-6 seed of the start errors
//   bit 7   also on two threads (starting threads costs more than most inputs, so only half of
//           them pay for it)
// Every picture is reduced by the fast search on this machine's own path. Inputs small enough for
// the linear reference to stay fast are reduced again through it and through every other path
// this machine runs on one thread, and with bit 7 on two, which must all agree; the unit tests
// compare the paths and thread counts on large pictures.
// A colour map read from the input goes through read_colour_map and read_ppm, which must agree on
// the status, the first 256 pixels and where the stream is left; the planes of a reduced picture
// are packed by every packer the machine runs, which must give the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/raii_deleters.h"
#include "formats/icon/icon_writer.h"
#include "formats/ppm/ppm_reader.h"
#include "reduction/colour_reduction.h"
#include "reduction/search/nearest_colour.h"

namespace {

// Small enough that no input can make the target run out of memory.
constexpr std::size_t MAX_PIXELS = 1 << 16;
// The linear reference costs pixels times map entries, and a picture has no more pixels than
// its bytes: inputs up to this many bytes times entries are compared on every path (about a
// millisecond for the reference).
constexpr std::size_t COMPARE_WORK = 1 << 19;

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
    const bool grey_again = which == 0 && i % 3 != 0;
    map.samples.push_back(grey_again ? map.samples.back()
                                     : static_cast<std::uint16_t>(x % (map.max_value + 1u)));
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
    std::unique_ptr<std::FILE, FileCloser> again(
        fmemopen(const_cast<std::uint8_t*>(data + 1), rest, "r"));
    if (!again) return 0;
    PpmPicture whole;
    const PpmStatus read = read_colour_map(stream.get(), map, limits);
    if (read != read_ppm(again.get(), whole, limits)) std::abort();
    if (read != PpmStatus::ok || map.pixel_count() == 0) return 0;
    if (std::ftell(stream.get()) != std::ftell(again.get())) std::abort();
    const std::size_t kept = whole.pixel_count() < 256 ? whole.pixel_count() : 256;
    if (map.pixel_count() != kept || map.max_value != whole.max_value ||
        !std::equal(map.samples.begin(), map.samples.end(), whole.samples.begin(),
                    whole.samples.begin() + static_cast<std::ptrdiff_t>(3 * kept))) {
      std::abort();
    }
  } else {
    map = builtin_map(which);
  }
  const long start = std::ftell(stream.get());

  const bool dither = choice & 1;
  ReduceOptions fast;
  fast.note_stream = nullptr;
  fast.limits = limits;
  fast.seed = (choice >> 3) & 15;
  fast.threads = 1;

  const PpmPicture map_before = map;
  IndexedImage b;
  const ReduceResult rb = reduce_picture(stream.get(), dither, map, b, fast);
  if (rest * map_before.pixel_count() <= COMPARE_WORK) {
    ReduceOptions reference = fast;
    reference.linear_search = true;
    std::vector<ReduceOptions> others{reference};
    // The threads share the rows (or, dithered, build the search's cells) the same way on every
    // path, so one run with two of them is enough.
    for (SearchPath path : {SearchPath::portable, SearchPath::avx2}) {
      if (!search_path_supported(path) || path == search_path_best()) continue;
      ReduceOptions other = fast;
      other.search_path = path;
      others.push_back(other);
    }
    if (choice & 0x80) {
      ReduceOptions threaded = fast;
      threaded.threads = 2;
      others.push_back(threaded);
    }
    for (const ReduceOptions& other : others) {
      PpmPicture map_other = map_before;
      IndexedImage a;
      std::fseek(stream.get(), start, SEEK_SET);
      const ReduceResult ra = reduce_picture(stream.get(), dither, map_other, a, other);
      if (ra.status != rb.status || ra.ppm != rb.ppm || a.indices != b.indices ||
          map_other.samples != map.samples) {
        std::abort();
      }
    }
  }
  if (rb.status == ReduceStatus::ok) {
    const std::size_t entries = map.pixel_count() < 256 ? map.pixel_count() : 256;
    for (std::uint8_t index : b.indices) {
      if (index >= entries) std::abort();
    }
    std::string first;
    for (PlanePacker packer : {PlanePacker::portable, PlanePacker::sse2, PlanePacker::avx2}) {
      if (!plane_packer_supported(packer)) continue;
      char* bytes = nullptr;
      std::size_t length = 0;
      std::FILE* out = open_memstream(&bytes, &length);
      if (out == nullptr) return 0;
      write_image_planes(out, b.indices, b.stride, b.height, b.depth, packer);
      std::fclose(out);
      const std::string planes(bytes, length);
      std::free(bytes);
      if (planes.size() != static_cast<std::size_t>(b.stride / 8) * b.height * b.depth) {
        std::abort();
      }
      if (packer == PlanePacker::portable) {
        first = planes;
      } else if (planes != first) {
        std::abort();
      }
    }
  }
  return 0;
}
