#pragma once
// Nearest palette colour by squared RGB distance, lowest index on ties. The linear scan is the
// reference; NearestColourFinder gives exactly its answers, faster.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "reduction/search/reused_pages.h"
#include "reduction/search/search_path.h"

// A palette prepared for searching: at most 256 entries with samples within 0 to max_value.
// One palette entry as dithering reads it, all through one pointer: the samples, and each times
// 448, what the entry takes off the 7/16 share of an error (in 1024ths of a step) that passes to
// the next pixel.
struct DitherEntry {
  std::int32_t red, green, blue, unused;
  std::int32_t red_share, green_share, blue_share, unused_share;
};

struct SearchPalette {
  std::vector<std::int32_t> red, green, blue;
  std::vector<DitherEntry> dither;
  int max_value = 0;
  int shift = 0;  // distance shift for max_value
  int size() const { return static_cast<int>(red.size()); }
};

// The shift applied to every difference before squaring, so that three squares of samples up to
// 65535 stay within 31 bits: 0 below 16384, then the smallest s with 16384 << s > max_value.
int distance_shift(int max_value);

// Palette entries 0 to count - 1 of `samples` (RGB triples), clamped to max_value.
SearchPalette make_search_palette(std::span<const std::uint16_t> samples, int count, int max_value);

// The reference: every candidate in index order, replaced only on a strictly smaller distance.
int nearest_colour_linear(const SearchPalette& palette, int r, int g, int b);

// Up to eight candidates of a cell in one cache line: the samples as lanes, and the palette index
// of each lane. Short lists repeat a candidate, which changes no answer.
struct alignas(64) CandidateBlock {
  static constexpr int LANES = 8;
  std::uint16_t red[LANES], green[LANES], blue[LANES];
  std::uint8_t index[LANES];
  const CandidateBlock* more;  // the cell's further blocks, one after the other
};
static_assert(sizeof(CandidateBlock) == 64);

// Splits the colour cube into 32 cells per axis and keeps, per cell, the few entries that can be
// nearest to some colour in it, built on first use. Colours must lie within 0 to max_value.
//
// One finder may serve several threads at once through find_uncached: every table entry is
// claimed by one builder with an atomic exchange and published with release order; a thread
// that finds an entry under construction answers from a wider list instead of waiting.
class NearestColourFinder {
 public:
  static constexpr int CELLS = 32;  // per axis
  // A cell's answer word: 0 not built yet, BUSY being built, 1 to 256 the single candidate's
  // index + 1, MULTI | n a list of n candidate blocks.
  static constexpr std::uint16_t BUSY = 0x4000;
  static constexpr std::uint16_t MULTI = 0x8000;
  // Largest maximum value for which (distance << 8 | index) fits 31 bits.
  static constexpr int NARROW_MAX = 1672;

  explicit NearestColourFinder(const SearchPalette& palette, SearchPath path = search_path_best());
  NearestColourFinder(const NearestColourFinder&) = delete;
  NearestColourFinder& operator=(const NearestColourFinder&) = delete;

  const SearchPalette& palette() const { return palette_; }
  SearchPath path() const { return path_; }
  // Keys (distance << 8 | index) fit 32 bits, so the SIMD kernels apply.
  bool narrow() const { return narrow_; }

  // With a memo of the last colour, for flat runs; one thread only.
  int find(int r, int g, int b) {
    if (r != last_r_ || g != last_g_ || b != last_b_) {
      last_r_ = r;
      last_g_ = g;
      last_b_ = b;
      last_index_ = find_uncached(r, g, b);
    }
    return last_index_;
  }
  // Safe to call from several threads at once.
  int find_uncached(int r, int g, int b);

  int cell_of(int r, int g, int b) const {
    if (axis_shift_ >= 0) {
      return (r >> axis_shift_) * (CELLS * CELLS) + (g >> axis_shift_) * CELLS + (b >> axis_shift_);
    }
    return (axis_cell_[static_cast<std::size_t>(r)] * CELLS +
            axis_cell_[static_cast<std::size_t>(g)]) *
               CELLS +
           axis_cell_[static_cast<std::size_t>(b)];
  }
  std::uint16_t answer(int cell) const {
    return answers_[static_cast<std::size_t>(cell)].load(std::memory_order_acquire);
  }
  const CandidateBlock* cell_blocks(int cell) const { return cells_ + cell; }
  // Builds the cell if nobody has; returns its answer word, or BUSY while another thread builds
  // it.
  std::uint16_t build_cell(int cell);
  // The cell's answer word once built, by this thread or by the one building it (a build takes
  // about a microsecond, so waiting beats any other way to the answer).
  std::uint16_t settle_cell(int cell);
  // The blocks the built cells hold beyond their first (those are in one table from the start).
  std::size_t further_blocks() const { return further_blocks_.load(std::memory_order_relaxed); }

  // Maps of up to 16 entries skip the cells on the SIMD paths: one step over all of them. The
  // lanes past the palette repeat entry 0.
  struct SmallPalette {
    alignas(64) std::int32_t red[16];
    alignas(64) std::int32_t green[16];
    alignas(64) std::int32_t blue[16];
    alignas(64) std::int32_t index[16];
    // The same as 16-bit pairs, each sample times 8 (the differences then square to 64 times
    // theirs): red and green of each lane, then blue and 0, for the dithered rows' multiply-adds.
    alignas(64) std::int16_t red_green[32];
    alignas(64) std::int16_t blue_zero[32];
  };
  const SmallPalette* small_palette() const { return small_ ? &small_palette_ : nullptr; }

  // Maps of greys only (red = green = blue in every entry), up to this maximum value, keep the
  // nearest entry of every grey: a grey colour's answer is one load.
  static constexpr int GREY_MAX = 1023;
  // Entry v is the answer for red = green = blue = v, as the grey of that palette entry << 8 |
  // its index; null unless the map is all greys.
  const std::uint32_t* grey_nearest() const { return grey_.empty() ? nullptr : grey_.data(); }

 private:
  static constexpr int LEVELS = 2;  // coarse boxes of 8 and 16 per axis before the cells
  struct BoxList {
    const std::uint8_t* entries;
    int count;
  };
  BoxList box_list(int level, int box);
  std::uint16_t fill_cell(int cell);  // the cell's blocks and answer word
  int keep_for_box(const int lo[3], const int hi[3], BoxList from, std::uint8_t* kept) const;
  int drop_beaten(const int lo[3], const int hi[3], std::uint8_t* kept, int count) const;
  const CandidateBlock* allocate_blocks(int count);
  void box_bounds(int per_axis, int box, int lo[3], int hi[3]) const;

  const SearchPalette& palette_;
  SearchPath path_;
  bool narrow_;
  bool linear_distance_;                 // no shift: differences of distances are linear
  std::vector<std::uint8_t> axis_cell_;  // cell along an axis of each value 0 to max_value
  int axis_shift_ = -1;  // when max_value + 1 is a power of two: value >> axis_shift_ is its cell
  int lo_[CELLS + 1];    // first value of each cell along an axis
  std::uint8_t all_entries_[256];
  bool small_ = false;
  SmallPalette small_palette_{};
  std::vector<std::uint32_t> grey_;
  int (*find_)(NearestColourFinder&, int, int, int);  // the path's search
  // The tables, in one region of reused pages: only the answer words and box states are cleared
  // for a new finder; blocks and entry lists are written before their word is published.
  ReusedPages tables_;
  std::atomic<std::uint16_t>* answers_ = nullptr;       // CELLS^3 answer words
  CandidateBlock* cells_ = nullptr;                     // CELLS^3 first blocks
  std::atomic<std::uint16_t>* box_state_[LEVELS] = {};  // 0, BUSY or count + 1
  std::uint8_t* box_memory_[LEVELS] = {};               // 256 entries per box
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<CandidateBlock[]>> pool_;
  int pool_used_ = 0, pool_size_ = 0;  // blocks in the last chunk
  std::atomic<std::size_t> further_blocks_{0};
  int last_r_ = -1, last_g_ = -1, last_b_ = -1, last_index_ = 0;
};
