// search_latency MAP PICTURE: the time of one nearest-colour search when each waits for the one
// before, as each pixel's search waits in Floyd-Steinberg diffusion; the floor of a dithered
// pixel. The picture's own colours are searched in order, once to build the cells they need and
// then timed; prints nanoseconds per search.
#include <chrono>
#include <cstdio>

#include "formats/ppm/ppm_reader.h"
#include "reduction/colour_reduction.h"
#include "reduction/search/nearest_colour.h"

namespace {

bool read_file(const char* name, bool map, PpmPicture& picture) {
  std::FILE* in = std::fopen(name, "rb");
  if (in == nullptr) {
    std::perror(name);
    return false;
  }
  const PpmStatus s = map ? read_colour_map(in, picture) : read_ppm(in, picture);
  std::fclose(in);
  if (s != PpmStatus::ok) std::fprintf(stderr, "%s: %s", name, ppm_status_message(s));
  return s == PpmStatus::ok;
}

volatile int opaque_zero = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: search_latency map picture\n", stderr);
    return 2;
  }
  PpmPicture map, picture;
  if (!read_file(argv[1], true, map) || !read_file(argv[2], false, picture)) return 1;
  if (!rescale_colour_map(map, picture.max_value, stderr)) return 1;
  const int count = static_cast<int>(std::min<std::size_t>(map.pixel_count(), 256));
  const SearchPalette palette = make_search_palette(map.samples, count, picture.max_value);
  NearestColourFinder finder(palette);
  const std::uint16_t* s = picture.samples.data();
  const std::size_t pixels = picture.pixel_count();
  // Each colour takes the last answer masked by a zero the compiler cannot see: the same colour,
  // but not before the answer is there.
  // A map of greys answers grey colours from its table, as the dithered rows do.
  const std::uint32_t* grey = finder.grey_nearest();
  const auto chain = [&] {
    const int zero = opaque_zero;
    int index = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
      const int r = s[3 * i] | (index & zero), g = s[3 * i + 1], b = s[3 * i + 2];
      index = grey != nullptr && r == g && g == b ? static_cast<int>(grey[r] & 0xFF)
                                                  : finder.find_uncached(r, g, b);
    }
    return index;
  };
  int sink = chain();
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    sink += chain();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / static_cast<double>(pixels));
  }
  opaque_zero = sink & 0;
  if (std::printf("%.1f\n", best) < 0 || std::fflush(stdout) != 0) return 1;
  return 0;
}
