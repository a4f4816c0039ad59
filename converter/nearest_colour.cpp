#include "nearest_colour.h"

#include <algorithm>
#include <climits>

int distance_shift(int max_value) {
  int s = 0;
  if (max_value >= 16384) {
    while ((16384 << s) <= max_value) ++s;
  }
  return s;
}

SearchPalette make_search_palette(std::span<const std::uint16_t> samples, int count,
                                  int max_value) {
  SearchPalette p;
  p.max_value = max_value;
  p.shift = distance_shift(max_value);
  p.red.resize(static_cast<std::size_t>(count));
  p.green.resize(static_cast<std::size_t>(count));
  p.blue.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    p.red[i] = std::min<int>(samples[3 * i], max_value);
    p.green[i] = std::min<int>(samples[3 * i + 1], max_value);
    p.blue[i] = std::min<int>(samples[3 * i + 2], max_value);
  }
  return p;
}

int nearest_colour_linear(const SearchPalette& palette, int r, int g, int b) {
  const int s = palette.shift;
  int best = 0;
  std::int32_t best_distance = INT32_MAX;
  for (int i = 0; i < palette.size(); ++i) {
    const std::int32_t dr = (r - palette.red[i]) >> s;
    const std::int32_t dg = (g - palette.green[i]) >> s;
    const std::int32_t db = (b - palette.blue[i]) >> s;
    const std::int32_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

NearestColourFinder::NearestColourFinder(const SearchPalette& palette)
    : palette_(palette), span_(static_cast<std::int64_t>(palette.max_value) + 1) {
  // lo_[c] is the smallest value v with cell_of(v) >= c.
  for (int c = 0; c <= CELLS; ++c) {
    lo_[c] = static_cast<int>((c * span_ + CELLS - 1) / CELLS);
  }
  cell_start_.assign(CELLS * CELLS * CELLS, -1);
  cell_count_.assign(CELLS * CELLS * CELLS, 0);
}

namespace {

// Smallest and largest square of the shifted difference v - p over v in [lo, hi]. The shifted
// difference grows with v, so the extremes sit at the ends unless it crosses zero.
void square_range(int lo, int hi, int p, int s, std::int32_t& min_sq, std::int32_t& max_sq) {
  const std::int32_t a = (lo - p) >> s;
  const std::int32_t b = (hi - p) >> s;
  const std::int32_t aa = a * a, bb = b * b;
  min_sq = (a <= 0 && b >= 0) ? 0 : std::min(aa, bb);
  max_sq = std::max(aa, bb);
}

}  // namespace

// Entry i can be nearest to some colour of the cell only if its smallest distance to the cell is
// no more than the largest distance of the entry that is closest in the worst case; every entry
// that ties for nearest passes this test too, so scanning the kept entries in index order gives
// the linear scan's answer.
void NearestColourFinder::build_cell(int cell) {
  const int cr = cell / (CELLS * CELLS), cg = cell / CELLS % CELLS, cb = cell % CELLS;
  const int s = palette_.shift;
  const int n = palette_.size();
  std::int32_t min_d[256], max_d[256];
  std::int32_t bound = INT32_MAX;
  for (int i = 0; i < n; ++i) {
    std::int32_t lo_r, hi_r, lo_g, hi_g, lo_b, hi_b;
    square_range(lo_[cr], lo_[cr + 1] - 1, palette_.red[i], s, lo_r, hi_r);
    square_range(lo_[cg], lo_[cg + 1] - 1, palette_.green[i], s, lo_g, hi_g);
    square_range(lo_[cb], lo_[cb + 1] - 1, palette_.blue[i], s, lo_b, hi_b);
    min_d[i] = lo_r + lo_g + lo_b;
    max_d[i] = hi_r + hi_g + hi_b;
    bound = std::min(bound, max_d[i]);
  }
  cell_start_[cell] = static_cast<std::int32_t>(pool_.size());
  for (int i = 0; i < n; ++i) {
    if (min_d[i] <= bound) pool_.push_back(static_cast<std::uint8_t>(i));
  }
  cell_count_[cell] = static_cast<std::uint16_t>(pool_.size() - cell_start_[cell]);
}

int NearestColourFinder::find(int r, int g, int b) {
  if (r == last_r_ && g == last_g_ && b == last_b_) return last_index_;
  const int cell = (cell_of(r) * CELLS + cell_of(g)) * CELLS + cell_of(b);
  if (cell_start_[cell] < 0) build_cell(cell);
  const std::uint8_t* candidates = pool_.data() + cell_start_[cell];
  const int count = cell_count_[cell];
  const int s = palette_.shift;
  const std::int32_t* pr = palette_.red.data();
  const std::int32_t* pg = palette_.green.data();
  const std::int32_t* pb = palette_.blue.data();
  int best = candidates[0];
  std::int32_t best_distance = INT32_MAX;
  for (int k = 0; k < count; ++k) {
    const int i = candidates[k];
    const std::int32_t dr = (r - pr[i]) >> s;
    const std::int32_t dg = (g - pg[i]) >> s;
    const std::int32_t db = (b - pb[i]) >> s;
    const std::int32_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  last_r_ = r;
  last_g_ = g;
  last_b_ = b;
  last_index_ = best;
  return best;
}
