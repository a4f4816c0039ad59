#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "reduction/search/generic/search_kernels.h"
#include "reduction/search/nearest_colour.h"
#include "reduction/search/path_kernels.h"

int distance_shift(int max_value) {
  int s = 0;
  if (max_value >= 16384) {
    while ((16384 << s) <= max_value) ++s;
  }
  return s;
}

SearchPalette make_search_palette(std::span<const std::uint16_t> samples, int count,
                                  int max_value) {
  count =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), samples.size() / 3));
  SearchPalette p;
  p.max_value = max_value;
  p.shift = distance_shift(max_value);
  p.red.resize(static_cast<std::size_t>(count));
  p.green.resize(static_cast<std::size_t>(count));
  p.blue.resize(static_cast<std::size_t>(count));
  p.dither.resize(static_cast<std::size_t>(count));
  const std::uint16_t* in = samples.data();
  std::int32_t *red = p.red.data(), *green = p.green.data(), *blue = p.blue.data();
  DitherEntry* dither = p.dither.data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    red[i] = std::min<int>(in[3 * i], max_value);
    green[i] = std::min<int>(in[3 * i + 1], max_value);
    blue[i] = std::min<int>(in[3 * i + 2], max_value);
    dither[i] = {red[i], green[i], blue[i], 0, red[i] * 448, green[i] * 448, blue[i] * 448, 0};
  }
  return p;
}

int nearest_colour_linear(const SearchPalette& palette, int r, int g, int b) {
  const int s = palette.shift;
  const std::int32_t *red = palette.red.data(), *green = palette.green.data(),
                     *blue = palette.blue.data();
  int best = 0;
  std::int32_t best_distance = INT32_MAX;
  for (int i = 0; i < palette.size(); ++i) {
    const std::int32_t dr = (r - red[i]) >> s;
    const std::int32_t dg = (g - green[i]) >> s;
    const std::int32_t db = (b - blue[i]) >> s;
    const std::int32_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

namespace {

// Per-axis box counts of the coarse levels.
constexpr int LEVEL_BOXES[] = {8, 16};

constexpr std::size_t box_count(int level) {
  const auto per = static_cast<std::size_t>(LEVEL_BOXES[level]);
  return per * per * per;
}

}  // namespace

NearestColourFinder::NearestColourFinder(const SearchPalette& palette, SearchPath path)
    : palette_(palette),
      path_(search_path_supported(path) ? path : SearchPath::portable),
      narrow_(palette.max_value <= NARROW_MAX),
      linear_distance_(palette.shift == 0) {
  const PathKernels& kernels = path_kernels(path_);
  find_ = narrow_ ? kernels.find_narrow : kernels.find_wide;
  // Value v lies in cell v * CELLS / (max_value + 1); lo_[c] is the first value of cell c.
  const std::int64_t span = static_cast<std::int64_t>(palette.max_value) + 1;
  for (int c = 0; c <= CELLS; ++c) lo_[c] = static_cast<int>((c * span + CELLS - 1) / CELLS);
  for (int k = 0; (std::int64_t{CELLS} << k) <= span; ++k) {
    if ((std::int64_t{CELLS} << k) == span) axis_shift_ = k;
  }
  if (axis_shift_ < 0) {
    axis_cell_.resize(static_cast<std::size_t>(span));
    for (int c = 0; c < CELLS; ++c) {
      std::fill(axis_cell_.begin() + lo_[c], axis_cell_.begin() + lo_[c + 1],
                static_cast<std::uint8_t>(c));
    }
  }
  const int n = palette.size();
  for (int i = 0; i < 256; ++i) all_entries_[i] = static_cast<std::uint8_t>(i);
  small_ = narrow_ && n <= 16 && path_ != SearchPath::portable;
  for (int l = 0; l < 16; ++l) {
    const int i = l < n ? l : 0;
    small_palette_.red[l] = palette.red[static_cast<std::size_t>(i)];
    small_palette_.green[l] = palette.green[static_cast<std::size_t>(i)];
    small_palette_.blue[l] = palette.blue[static_cast<std::size_t>(i)];
    small_palette_.index[l] = i;
    small_palette_.red_green[2 * l] = static_cast<std::int16_t>(8 * small_palette_.red[l]);
    small_palette_.red_green[2 * l + 1] = static_cast<std::int16_t>(8 * small_palette_.green[l]);
    small_palette_.blue_zero[2 * l] = static_cast<std::int16_t>(8 * small_palette_.blue[l]);
  }
  bool greys = n > 0 && palette.max_value <= GREY_MAX;
  for (int i = 0; i < n && greys; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    greys = palette.red[k] == palette.green[k] && palette.green[k] == palette.blue[k];
  }
  if (greys) {
    grey_.resize(static_cast<std::size_t>(span));
    for (int v = 0; v < span; ++v) {
      const int i = nearest_colour_linear(palette, v, v, v);
      grey_[static_cast<std::size_t>(v)] =
          static_cast<std::uint32_t>(palette.red[static_cast<std::size_t>(i)]) << 8 |
          static_cast<std::uint32_t>(i);
    }
  }
  // The region: answer words, box states, first blocks (a multiple of 64 bytes in), box lists.
  constexpr std::size_t CELL_COUNT = CELLS * CELLS * CELLS;
  std::size_t words = CELL_COUNT;
  for (int level = 0; level < LEVELS; ++level) words += box_count(level);
  const std::size_t cleared = (words * sizeof(std::uint16_t) + 63) / 64 * 64;
  std::size_t bytes = cleared + CELL_COUNT * sizeof(CandidateBlock);
  for (int level = 0; level < LEVELS; ++level) bytes += box_count(level) * 256;
  tables_ = reused_pages_take(bytes);
  auto* base = static_cast<std::uint8_t*>(tables_.get());
  // The words are lock-free 16-bit atomics, which zero bytes make 0.
  static_assert(std::atomic<std::uint16_t>::is_always_lock_free &&
                sizeof(std::atomic<std::uint16_t>) == sizeof(std::uint16_t));
  std::memset(base, 0, cleared);
  auto* word = reinterpret_cast<std::atomic<std::uint16_t>*>(base);
  answers_ = word;
  word += CELL_COUNT;
  cells_ = reinterpret_cast<CandidateBlock*>(base + cleared);
  std::uint8_t* lists = base + cleared + CELL_COUNT * sizeof(CandidateBlock);
  for (int level = 0; level < LEVELS; ++level) {
    box_state_[level] = word;
    word += box_count(level);
    box_memory_[level] = lists;
    lists += box_count(level) * 256;
  }
}

void NearestColourFinder::box_bounds(int per_axis, int box, int lo[3], int hi[3]) const {
  const int c[3] = {box / (per_axis * per_axis), box / per_axis % per_axis, box % per_axis};
  const int k = CELLS / per_axis;
  for (int a = 0; a < 3; ++a) {
    lo[a] = lo_[c[a] * k];
    hi[a] = lo_[(c[a] + 1) * k] - 1;
  }
}

// Entry i can be nearest to some colour of a box only if its smallest distance to the box is no
// more than the largest distance of the entry that is closest in the worst case. Every entry that
// ties for nearest passes this test, and an entry that fails it for a box fails it for every box
// inside, so a box needs to test only the entries kept for the box around it. The kept entries
// stay in index order.
int NearestColourFinder::keep_for_box(const int lo[3], const int hi[3], BoxList from,
                                      std::uint8_t* kept) const {
  const int s = palette_.shift;
  const std::int32_t* const channel[3] = {palette_.red.data(), palette_.green.data(),
                                          palette_.blue.data()};
  std::int32_t min_d[256];
  const std::int32_t bound =
      path_kernels(path_).box_distances(lo, hi, channel, s, from.entries, from.count, min_d);
  int count = 0;
  for (int k = 0; k < from.count; ++k) {
    if (min_d[k] <= bound) kept[count++] = from.entries[k];
  }
  return count;
}

// Without a shift, D(i) - D(j) is linear in the colour, so its smallest value over the box is at
// the corner that lies, along each axis, towards i. Entry i is never the answer in the box when
// j wins even there (a tie counts for j when j has the lower index). Beating is transitive, so
// testing against entries that are themselves beaten is sound.
int NearestColourFinder::drop_beaten(const int lo[3], const int hi[3], std::uint8_t* kept,
                                     int count) const {
  const auto& p = palette_;
  // Entries near the middle of the box beat the most, so they are tried first, and only the
  // nearest BEATERS: keeping an entry that some farther one beats changes no answer, and on maps
  // whose colours lie on a line (hundreds of entries pass the first test) the pairs would cost
  // far more than the few extra candidates.
  constexpr int BEATERS = 12;
  std::int64_t centre_distance[256];
  std::uint8_t order[256];
  for (int a = 0; a < count; ++a) {
    const std::size_t i = kept[a];
    const std::int64_t c[3] = {p.red[i], p.green[i], p.blue[i]};
    centre_distance[a] = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const std::int64_t d = 2 * c[axis] - lo[axis] - hi[axis];
      centre_distance[a] += d * d;
    }
    order[a] = static_cast<std::uint8_t>(a);
  }
  const int beaters = std::min(count, BEATERS);
  std::partial_sort(order, order + beaters, order + count,
                    [&](int x, int y) { return centre_distance[x] < centre_distance[y]; });
  bool beaten[256] = {};
  for (int a = 0; a < count; ++a) {
    const std::size_t i = kept[a];
    for (int o = 0; o < beaters && !beaten[a]; ++o) {
      const int b = order[o];
      if (b == a) continue;
      const std::size_t j = kept[b];
      const std::int64_t ci[3] = {p.red[i], p.green[i], p.blue[i]};
      const std::int64_t cj[3] = {p.red[j], p.green[j], p.blue[j]};
      std::int64_t diff = 0;
      for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t x = ci[axis] > cj[axis] ? hi[axis] : lo[axis];
        diff += (x - ci[axis]) * (x - ci[axis]) - (x - cj[axis]) * (x - cj[axis]);
      }
      beaten[a] = diff > 0 || (diff == 0 && j < i);
    }
  }
  int kept_count = 0;
  for (int a = 0; a < count; ++a) {
    if (!beaten[a]) kept[kept_count++] = kept[a];
  }
  return kept_count;
}

NearestColourFinder::BoxList NearestColourFinder::box_list(int level, int box) {
  if (level < 0) return {all_entries_, palette_.size()};
  const int per = LEVEL_BOXES[level];
  const int c[3] = {box / (per * per), box / per % per, box % per};
  const int up = per / 2;
  const int parent = ((c[0] / 2) * up + c[1] / 2) * up + c[2] / 2;
  std::atomic<std::uint16_t>& state = box_state_[level][static_cast<std::size_t>(box)];
  std::uint8_t* list = box_memory_[level] + static_cast<std::size_t>(box) * 256;
  std::uint16_t seen = state.load(std::memory_order_acquire);
  if (seen == 0 && state.compare_exchange_strong(seen, BUSY, std::memory_order_acquire)) {
    int lo[3], hi[3];
    box_bounds(per, box, lo, hi);
    const int count = keep_for_box(lo, hi, box_list(level - 1, parent), list);
    state.store(static_cast<std::uint16_t>(count + 1), std::memory_order_release);
    return {list, count};
  }
  if (seen != 0 && seen != BUSY) return {list, seen - 1};
  return box_list(level - 1, parent);  // another thread is building it
}

const CandidateBlock* NearestColourFinder::allocate_blocks(int count) {
  constexpr int CHUNK = 1024;
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (pool_size_ - pool_used_ < count) {
    pool_size_ = std::max(count, CHUNK);
    pool_.push_back(std::make_unique<CandidateBlock[]>(static_cast<std::size_t>(pool_size_)));
    pool_used_ = 0;
  }
  const CandidateBlock* blocks = pool_.back().get() + pool_used_;
  pool_used_ += count;
  further_blocks_.fetch_add(static_cast<std::size_t>(count), std::memory_order_relaxed);
  return blocks;
}

std::uint16_t NearestColourFinder::build_cell(int cell) {
  std::atomic<std::uint16_t>& state = answers_[static_cast<std::size_t>(cell)];
  std::uint16_t seen = state.load(std::memory_order_acquire);
  if (seen != 0 || !state.compare_exchange_strong(seen, BUSY, std::memory_order_acquire)) {
    return seen;
  }
  try {
    const std::uint16_t word = fill_cell(cell);
    state.store(word, std::memory_order_release);
    return word;
  } catch (...) {
    state.store(0, std::memory_order_release);  // free for another try
    throw;
  }
}

std::uint16_t NearestColourFinder::settle_cell(int cell) {
  for (;;) {
    const std::uint16_t word = build_cell(cell);
    if (word != BUSY) return word;
    while (answer(cell) == BUSY) __builtin_ia32_pause();
  }
}

std::uint16_t NearestColourFinder::fill_cell(int cell) {
  int lo[3], hi[3];
  box_bounds(CELLS, cell, lo, hi);
  const int c[3] = {cell / (CELLS * CELLS), cell / CELLS % CELLS, cell % CELLS};
  const int up = CELLS / 2;
  std::uint8_t kept[256];
  int count = keep_for_box(
      lo, hi, box_list(LEVELS - 1, ((c[0] / 2) * up + c[1] / 2) * up + c[2] / 2), kept);
  if (linear_distance_ && count > 1) count = drop_beaten(lo, hi, kept, count);
  std::uint16_t word;
  if (count == 1) {
    word = static_cast<std::uint16_t>(kept[0] + 1);
  } else {
    constexpr int LANES = CandidateBlock::LANES;
    const int blocks = (count + LANES - 1) / LANES;
    CandidateBlock* first = cells_ + cell;
    CandidateBlock* more =
        blocks > 1 ? const_cast<CandidateBlock*>(allocate_blocks(blocks - 1)) : nullptr;
    first->more = more;
    for (int k = 0; k < blocks * LANES; ++k) {
      CandidateBlock* block = k < LANES ? first : more + (k / LANES - 1);
      const int l = k % LANES;
      const std::size_t i = kept[k < count ? k : 0];
      block->red[l] = static_cast<std::uint16_t>(palette_.red[i]);
      block->green[l] = static_cast<std::uint16_t>(palette_.green[i]);
      block->blue[l] = static_cast<std::uint16_t>(palette_.blue[i]);
      block->index[l] = static_cast<std::uint8_t>(i);
    }
    word = static_cast<std::uint16_t>(MULTI | blocks);
  }
  return word;
}

int NearestColourFinder::find_uncached(int r, int g, int b) { return find_(*this, r, g, b); }
