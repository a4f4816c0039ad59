#pragma once
// Turns a PPM picture into one palette index per pixel: nearest colour of the colour map, with
// optional Floyd-Steinberg error diffusion (serpentine scan, random start errors).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/icon/icon_file_writer.h"
#include "formats/ppm/ppm_picture.h"
#include "formats/ppm/ppm_reader.h"
#include "reduction/search/nearest_colour.h"

// An allocator whose resize() without a value leaves the new elements unset, for buffers that
// are written in full right after (by several threads at once).
template <typename T>
struct UnsetOnResize : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetOnResize<U>;
  };
  UnsetOnResize() = default;
  template <typename U>
  UnsetOnResize(const UnsetOnResize<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct IndexedImage {
  int width = 0;
  int height = 0;
  int depth = 1;   // bit planes needed for the palette, 1 to 8
  int stride = 0;  // bytes per row: width rounded up to a multiple of 16
  std::vector<std::uint8_t, UnsetOnResize<std::uint8_t>> indices;  // height * stride; bytes past
                                                                   // the width are 0
};

enum class ReduceStatus {
  ok,
  unreadable,             // read_ppm failed; see ReduceResult::ppm
  empty_picture,          // width or height 0
  empty_colour_map,       // colour map without pixels
  colour_map_unscalable,  // colour map maximum 0 against a picture maximum that is not
  out_of_memory,
};

struct ReduceResult {
  ReduceStatus status = ReduceStatus::ok;
  PpmStatus ppm = PpmStatus::ok;
};

struct ReduceOptions {
  // Seed for the start errors; none: the current time in seconds XOR the process id.
  std::optional<unsigned> seed;
  // Start errors given outright, red, green, blue for each of the width + 2 entries in turn;
  // used instead of the generator when not empty (missing values count as 0).
  std::span<const std::int32_t> start_errors;
  // Where the note "rescaling colormap colors" goes.
  std::FILE* note_stream = stderr;
  PpmLimits limits;
  // Search every candidate for every pixel (the reference path) instead of the cell finder.
  bool linear_search = false;
  // The cell finder's instruction set (a test hook); none: the fastest this processor runs. A
  // path the processor lacks falls back to the portable one.
  std::optional<SearchPath> search_path;
  // Threads for rows without dithering; 0: one per processor, up to 8, for large pictures.
  int threads = 0;
};

// Reads one picture from the stream row by row and reduces it against the colour map. When the
// maximum values differ, the search uses the colour map rescaled to the picture's, and once the
// whole picture is in the colour map itself is rescaled in place (a later call starts from that).
// The stream is left open, right after the picture.
ReduceResult reduce_picture(std::FILE* stream, bool dither, PpmPicture& colormap, IndexedImage& out,
                            const ReduceOptions& options = {});

// The same for a picture already in memory (samples within 0 to its max_value).
ReduceResult reduce_loaded_picture(const PpmPicture& picture, bool dither, PpmPicture& colormap,
                                   IndexedImage& out, const ReduceOptions& options = {});

// The image as the icon writer takes it.
PlanarImage planar_image(const IndexedImage& image);

// The line printed for a failure, ending in a newline ("" for ok).
const char* reduce_result_message(const ReduceResult& result);
