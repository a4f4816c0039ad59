/*
 * Reads a colour map through PpmRowReader in pieces and copies only the leading samples into the
 * result. It goes on to the last sample, so a fault far behind the kept pixels still refuses the
 * map, by which time colours may be partly filled.
 */
#include <cstddef>
#include <new>

#include "map_colours.h"

PpmStatus read_map_colours(std::FILE* stream, std::size_t keep_pixels, MapColours& colours,
                           const PpmLimits& limits) {
  PpmHeader header;
  PpmStatus status = read_ppm_header(stream, header, limits);
  if (status != PpmStatus::ok) return status;
  colours = MapColours{};
  colours.max_value = header.max_value;
  colours.total_pixels = static_cast<std::size_t>(header.width) * header.height;
  std::size_t keep = colours.total_pixels < keep_pixels ? colours.total_pixels : keep_pixels;
  try {
    colours.samples.reserve(keep * 3);
    PpmRowReader reader(stream, header);
    std::vector<std::uint16_t> piece;
    constexpr std::size_t PIECE = 3 * 4096;
    for (std::size_t left = colours.total_pixels * 3; left > 0;) {
      std::size_t n = left < PIECE ? left : PIECE;
      piece.clear();
      status = reader.append_samples(piece, n);
      if (status != PpmStatus::ok) return status;
      // What is still to be kept, at most one piece. For 5000 pixels, 15000 samples, it is 12288,
      // then 2712, then 0.
      std::size_t wanted = keep * 3 - colours.samples.size();
      if (wanted > n) wanted = n;
      colours.samples.insert(colours.samples.end(), piece.begin(),
                             piece.begin() + static_cast<std::ptrdiff_t>(wanted));
      left -= n;
    }
  } catch (const std::bad_alloc&) {
    return PpmStatus::out_of_memory;
  }
  return PpmStatus::ok;
}
