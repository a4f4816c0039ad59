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
    : palette_(palette) {
  // Value v lies in cell v * CELLS / (max_value + 1); lo_[c] is the first value of cell c.
  const std::int64_t span = static_cast<std::int64_t>(palette.max_value) + 1;
  for (int c = 0; c <= CELLS; ++c) lo_[c] = static_cast<int>((c * span + CELLS - 1) / CELLS);
  cell_table_.resize(static_cast<std::size_t>(span));
  for (std::int64_t v = 0; v < span; ++v) {
    cell_table_[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v * CELLS / span);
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
// that ties for nearest passes this test too. The kept entries are ordered by their smallest
// distance, so a search can stop at the first one that cannot reach the best distance found.
void NearestColourFinder::build_cell(int cell) {
  const int cr = cell / (CELLS * CELLS), cg = cell / CELLS % CELLS, cb = cell % CELLS;
  const int s = palette_.shift;
  const int n = palette_.size();
  std::int32_t min_d[256];
  std::int32_t bound = INT32_MAX;
  for (int i = 0; i < n; ++i) {
    std::int32_t lo_r, hi_r, lo_g, hi_g, lo_b, hi_b;
    square_range(lo_[cr], lo_[cr + 1] - 1, palette_.red[i], s, lo_r, hi_r);
    square_range(lo_[cg], lo_[cg + 1] - 1, palette_.green[i], s, lo_g, hi_g);
    square_range(lo_[cb], lo_[cb + 1] - 1, palette_.blue[i], s, lo_b, hi_b);
    min_d[i] = lo_r + lo_g + lo_b;
    bound = std::min(bound, hi_r + hi_g + hi_b);
  }
  Candidate kept[256];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (min_d[i] <= bound) {
      kept[count++] = {min_d[i], i, palette_.red[i], palette_.green[i], palette_.blue[i]};
    }
  }
  std::sort(kept, kept + count, [](const Candidate& a, const Candidate& b) {
    return a.min_distance != b.min_distance ? a.min_distance < b.min_distance : a.index < b.index;
  });
  cell_start_[cell] = static_cast<std::int32_t>(pool_.size());
  pool_.insert(pool_.end(), kept, kept + count);
  cell_count_[cell] = static_cast<std::uint16_t>(count);
}

int NearestColourFinder::find(int r, int g, int b) {
  if (r == last_r_ && g == last_g_ && b == last_b_) return last_index_;
  const int cell = (cell_of(r) * CELLS + cell_of(g)) * CELLS + cell_of(b);
  if (cell_start_[cell] < 0) build_cell(cell);
  const Candidate* candidates = pool_.data() + cell_start_[cell];
  const int count = cell_count_[cell];
  const int s = palette_.shift;
  // Distance and index in one key, so that the smallest key is the nearest entry with the lowest
  // index among equals.
  std::int64_t best = INT64_MAX;
  for (int k = 0; k < count && (std::int64_t{candidates[k].min_distance} << 8) <= best; ++k) {
    const Candidate& c = candidates[k];
    const std::int32_t dr = (r - c.red) >> s;
    const std::int32_t dg = (g - c.green) >> s;
    const std::int32_t db = (b - c.blue) >> s;
    const std::int64_t key = (std::int64_t{dr * dr + dg * dg + db * db} << 8) | c.index;
    best = std::min(best, key);
  }
  last_r_ = r;
  last_g_ = g;
  last_b_ = b;
  last_index_ = static_cast<int>(best & 0xFF);
  return last_index_;
}
