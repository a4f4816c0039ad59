#pragma once
// Nearest palette colour by squared RGB distance, lowest index on ties. The linear scan is the
// reference; NearestColourFinder gives exactly its answers, faster.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

// A palette prepared for searching: at most 256 entries with samples within 0 to max_value.
struct SearchPalette {
  std::vector<std::int32_t> red, green, blue;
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

// Splits the colour cube into cells and keeps, per cell, the few entries that can be nearest to
// any colour in it (built on first use). Colours must lie within 0 to max_value.
class NearestColourFinder {
 public:
  explicit NearestColourFinder(const SearchPalette& palette);
  // Inlined into the pixel loops: its latency is most of a dithered pixel's.
  [[gnu::always_inline]] int find(int r, int g, int b) {
    if (r != last_r_ || g != last_g_ || b != last_b_) {
      last_r_ = r;
      last_g_ = g;
      last_b_ = b;
      last_index_ = find_uncached(r, g, b);
    }
    return last_index_;
  }
  // Without the memo of the last colour: dithered colours seldom repeat, so it only costs there.
  [[gnu::always_inline]] int find_uncached(int r, int g, int b);

 private:
  static constexpr int CELLS = 32;   // per axis
  static constexpr int COARSE = 16;  // per axis, for building the cells
  static constexpr int FIRST = 2;    // candidates every search looks at
  int cell_of(int v) const { return cell_table_[static_cast<std::size_t>(v)]; }
  struct Candidate {
    std::int32_t min_distance;  // smallest distance from the entry to any colour of the cell
    std::int32_t index;
    std::int32_t red, green, blue;
  };
  int keep_for_box(const int lo[3], const int hi[3], const std::uint8_t* from, int count,
                   Candidate* kept) const;
  void build_coarse(int coarse);
  void build_cell(int cell);

  const SearchPalette& palette_;
  std::vector<std::uint8_t> cell_table_;  // cell along an axis of each value 0 to max_value
  int lo_[CELLS + 1];                     // first value of each cell along an axis
  // A cell carries its first FIRST candidates itself, so that most searches read one cache line.
  // The table starts as zero pages from calloc: only the cells a picture uses take memory.
  struct alignas(64) Cell {  // one cache line
    std::int32_t start;      // its candidates in pool_
    std::int32_t count;      // 0 until built, then at least FIRST
    std::uint16_t red[FIRST], green[FIRST], blue[FIRST];
    std::int32_t index[FIRST];
  };
  static_assert(sizeof(Cell) == 64);
  struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, FreeMemory> cell_memory_;
  Cell* cells_ = nullptr;  // CELLS^3 cells, aligned to cache lines within cell_memory_
  std::vector<Candidate> pool_;
  std::vector<std::int32_t> coarse_start_;  // -1 until built
  std::vector<std::uint16_t> coarse_count_;
  std::vector<std::uint8_t> coarse_pool_;
  int last_r_ = -1, last_g_ = -1, last_b_ = -1, last_index_ = 0;
};

[[gnu::always_inline]] inline int NearestColourFinder::find_uncached(int r, int g, int b) {
  const int at = (cell_of(r) * CELLS + cell_of(g)) * CELLS + cell_of(b);
  if (cells_[at].count == 0) build_cell(at);
  const Cell& cell = cells_[at];
  const int s = palette_.shift;
  // Distance and index in one key, so that the smallest key is the nearest entry with the lowest
  // index among equals.
  const auto key = [r, g, b, s](int red, int green, int blue, int index) {
    const std::int32_t dr = (r - red) >> s;
    const std::int32_t dg = (g - green) >> s;
    const std::int32_t db = (b - blue) >> s;
    return (std::int64_t{dr * dr + dg * dg + db * db} << 8) | index;
  };
  const auto first = [&](int k) {
    return key(cell.red[k], cell.green[k], cell.blue[k], cell.index[k]);
  };
  // Every cell has at least FIRST candidates (short lists are padded with copies of their first),
  // so these are computed without a branch; most searches end right there.
  std::int64_t best = first(0);
  for (int k = 1; k < FIRST; ++k) best = std::min(best, first(k));
  const Candidate* candidates = pool_.data() + cell.start;
  for (int k = FIRST; k < cell.count && (std::int64_t{candidates[k].min_distance} << 8) <= best;
       ++k) {
    const Candidate& c = candidates[k];
    best = std::min(best, key(c.red, c.green, c.blue, c.index));
  }
  return static_cast<int>(best & 0xFF);
}
