#pragma once
// Nearest palette colour by squared RGB distance, lowest index on ties. The linear scan is the
// reference; NearestColourFinder gives exactly its answers, faster.

#include <cstdint>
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
  int find(int r, int g, int b);

 private:
  static constexpr int CELLS = 16;  // per axis
  int cell_of(int v) const { return static_cast<int>((static_cast<std::int64_t>(v) * CELLS) / span_); }
  void build_cell(int cell);

  const SearchPalette& palette_;
  std::int64_t span_;             // max_value + 1
  int lo_[CELLS + 1];             // first value of each cell along an axis
  std::vector<std::int32_t> cell_start_;  // -1 until built
  std::vector<std::uint16_t> cell_count_;
  std::vector<std::uint8_t> pool_;
  int last_r_ = -1, last_g_ = -1, last_b_ = -1, last_index_ = 0;
};
