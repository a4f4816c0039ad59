#include <algorithm>
#include <climits>
#include <new>

#include "nearest_colour.h"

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

NearestColourFinder::NearestColourFinder(const SearchPalette& palette) : palette_(palette) {
  // Value v lies in cell v * CELLS / (max_value + 1); lo_[c] is the first value of cell c. A
  // coarse cell is two cells wide along each axis.
  const std::int64_t span = static_cast<std::int64_t>(palette.max_value) + 1;
  for (int c = 0; c <= CELLS; ++c) lo_[c] = static_cast<int>((c * span + CELLS - 1) / CELLS);
  cell_table_.resize(static_cast<std::size_t>(span));
  for (std::int64_t v = 0; v < span; ++v) {
    cell_table_[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v * CELLS / span);
  }
  constexpr std::size_t LINE = 64;
  cell_memory_.reset(std::calloc(1, sizeof(Cell) * CELLS * CELLS * CELLS + LINE));
  if (!cell_memory_) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(cell_memory_.get());
  cells_ = reinterpret_cast<Cell*>((base + LINE - 1) / LINE * LINE);
  coarse_start_.assign(COARSE * COARSE * COARSE, -1);
  coarse_count_.assign(COARSE * COARSE * COARSE, 0);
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

// Entry i can be nearest to some colour of a box only if its smallest distance to the box is no
// more than the largest distance of the entry that is closest in the worst case. Every entry that
// ties for nearest passes this test, and an entry that fails it for a box fails it for every box
// inside, so a cell needs to test only the entries kept for its coarse cell.
int NearestColourFinder::keep_for_box(const int lo[3], const int hi[3], const std::uint8_t* from,
                                      int count, Candidate* kept) const {
  const int s = palette_.shift;
  std::int32_t min_d[256];
  std::int32_t bound = INT32_MAX;
  for (int k = 0; k < count; ++k) {
    const int i = from[k];
    std::int32_t lo_r, hi_r, lo_g, hi_g, lo_b, hi_b;
    square_range(lo[0], hi[0], palette_.red[i], s, lo_r, hi_r);
    square_range(lo[1], hi[1], palette_.green[i], s, lo_g, hi_g);
    square_range(lo[2], hi[2], palette_.blue[i], s, lo_b, hi_b);
    min_d[k] = lo_r + lo_g + lo_b;
    bound = std::min(bound, hi_r + hi_g + hi_b);
  }
  int kept_count = 0;
  for (int k = 0; k < count; ++k) {
    const int i = from[k];
    if (min_d[k] <= bound) {
      kept[kept_count++] = {min_d[k], i, palette_.red[i], palette_.green[i], palette_.blue[i]};
    }
  }
  return kept_count;
}

void NearestColourFinder::build_coarse(int coarse) {
  const int c[3] = {coarse / (COARSE * COARSE), coarse / COARSE % COARSE, coarse % COARSE};
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = lo_[2 * c[a]];
    hi[a] = lo_[2 * c[a] + 2] - 1;
  }
  std::uint8_t all[256];
  const int n = palette_.size();
  for (int i = 0; i < n; ++i) all[i] = static_cast<std::uint8_t>(i);
  Candidate kept[256];
  const int count = keep_for_box(lo, hi, all, n, kept);
  coarse_start_[coarse] = static_cast<std::int32_t>(coarse_pool_.size());
  for (int k = 0; k < count; ++k) coarse_pool_.push_back(static_cast<std::uint8_t>(kept[k].index));
  coarse_count_[coarse] = static_cast<std::uint16_t>(count);
}

// The kept entries are ordered by their smallest distance, so a search can stop at the first one
// that cannot reach the best distance found.
void NearestColourFinder::build_cell(int cell) {
  const int c[3] = {cell / (CELLS * CELLS), cell / CELLS % CELLS, cell % CELLS};
  const int coarse = ((c[0] >> 1) * COARSE + (c[1] >> 1)) * COARSE + (c[2] >> 1);
  if (coarse_start_[coarse] < 0) build_coarse(coarse);
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = lo_[c[a]];
    hi[a] = lo_[c[a] + 1] - 1;
  }
  Candidate kept[256 + FIRST];
  int count = keep_for_box(lo, hi, coarse_pool_.data() + coarse_start_[coarse],
                           coarse_count_[coarse], kept);
  std::sort(kept, kept + count, [](const Candidate& a, const Candidate& b) {
    return a.min_distance != b.min_distance ? a.min_distance < b.min_distance : a.index < b.index;
  });
  // A copy of the nearest candidate changes no search result.
  while (count < FIRST) kept[count++] = kept[0];
  Cell& built = cells_[cell];
  built.start = static_cast<std::int32_t>(pool_.size());
  built.count = count;
  for (int k = 0; k < FIRST; ++k) {
    built.red[k] = static_cast<std::uint16_t>(kept[k].red);
    built.green[k] = static_cast<std::uint16_t>(kept[k].green);
    built.blue[k] = static_cast<std::uint16_t>(kept[k].blue);
    built.index[k] = kept[k].index;
  }
  pool_.insert(pool_.end(), kept, kept + count);
}
