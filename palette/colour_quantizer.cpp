#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "formats/icon/icon_format.h"
#include "palette/colour_quantizer.h"
#include "palette/lab_colour.h"

namespace {

constexpr int KMEANS_MAX_ROUNDS = 8;
// Clusters seeded from another look of the picture start near their end: two rounds come close
// to a whole quantization's error (about 6% above it at 16 and 32 colours) in half its time.
constexpr int SEEDED_ROUNDS = 2;

std::uint32_t colour_key(const std::uint8_t* rgb) {
  return (static_cast<std::uint32_t>(rgb[0]) << 16) | (static_cast<std::uint32_t>(rgb[1]) << 8) |
         rgb[2];
}

void append_key(std::vector<std::uint8_t>& palette, std::uint32_t key) {
  palette.push_back(static_cast<std::uint8_t>(key >> 16));
  palette.push_back(static_cast<std::uint8_t>(key >> 8));
  palette.push_back(static_cast<std::uint8_t>(key));
}

// The distinct opaque colours, in increasing key order, with their pixel counts, and for each
// pixel the number of its colour (or -1 when transparent).
struct ColourTable {
  std::vector<std::uint32_t> keys;
  std::vector<double> counts;
  std::vector<int> pixel_colour;
};

// Sorts key << 32 | number values by their keys of `bits` bits (a multiple of 8), keeping the
// order of equal keys: counting passes of 8 bits instead of comparisons.
void sort_by_key(std::vector<std::uint64_t>& values, int bits) {
  std::vector<std::uint64_t> scratch(values.size());
  for (int shift = 32; shift < 32 + bits; shift += 8) {
    std::size_t start[257] = {};
    for (const std::uint64_t v : values) ++start[((v >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < 257; ++b) start[b] += start[b - 1];
    for (const std::uint64_t v : values) scratch[start[(v >> shift) & 0xFF]++] = v;
    values.swap(scratch);
  }
}

ColourTable count_colours(const QuantizeRequest& request, std::size_t pixels) {
  ColourTable table;
  std::vector<std::uint64_t> order;  // key << 32 | pixel
  order.reserve(pixels);
  table.pixel_colour.assign(pixels, -1);
  for (std::size_t i = 0; i < pixels; ++i) {
    if (!request.transparent.empty() && request.transparent[i] != 0) continue;
    order.push_back((static_cast<std::uint64_t>(colour_key(&request.rgb[3 * i])) << 32) | i);
  }
  sort_by_key(order, 24);  // the pixels were taken in increasing order
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto key = static_cast<std::uint32_t>(order[k] >> 32);
    if (table.keys.empty() || table.keys.back() != key) {
      table.keys.push_back(key);
      table.counts.push_back(0);
    }
    table.counts.back() += 1;
    table.pixel_colour[order[k] & 0xFFFFFFFFu] = static_cast<int>(table.keys.size() - 1);
  }
  return table;
}

// Weighted sums over a set of Lab colours, from which its mean and squared error follow.
struct Moments {
  double weight = 0;
  double sum[3] = {0, 0, 0};
  double squares[3] = {0, 0, 0};
  void add(const float* v, double w) {
    weight += w;
    for (int c = 0; c < 3; ++c) {
      sum[c] += w * v[c];
      squares[c] += w * v[c] * v[c];
    }
  }
  double axis_error(int c) const { return weight > 0 ? squares[c] - sum[c] * sum[c] / weight : 0; }
  double error() const {
    if (weight <= 0) return 0;
    return squares[0] + squares[1] + squares[2] -
           (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / weight;
  }
  Moments minus(const Moments& part) const {
    Moments rest;
    rest.weight = weight - part.weight;
    for (int c = 0; c < 3; ++c) {
      rest.sum[c] = sum[c] - part.sum[c];
      rest.squares[c] = squares[c] - part.squares[c];
    }
    return rest;
  }
};

// A weighted mean of Lab colours being gathered (the moments without the squares).
struct Mean {
  double weight = 0;
  double sum[3] = {0, 0, 0};
  void add(const float* v, double w) {
    weight += w;
    for (int c = 0; c < 3; ++c) sum[c] += w * v[c];
  }
  std::array<float, 3> value() const {
    return {static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
            static_cast<float>(sum[2] / weight)};
  }
};

struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  Moments moments;
  double error = 0;
};

// The points' numbers in increasing order of one axis, equal values by number, as value << 32 |
// number: the floats' bits sorted as integers, flipped so that the integers' order is the
// floats' (-0 taken as 0).
std::vector<std::uint64_t> axis_keys(const std::vector<std::array<float, 3>>& points,
                                     std::size_t axis) {
  std::vector<std::uint64_t> keys(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float value = points[i][axis] + 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    keys[i] = (static_cast<std::uint64_t>(bits) << 32) | i;
  }
  sort_by_key(keys, 32);
  return keys;
}

// The colours' numbers in increasing order of one Lab axis.
std::vector<std::uint32_t> axis_order(const std::vector<std::array<float, 3>>& lab,
                                      std::size_t axis) {
  const std::vector<std::uint64_t> keys = axis_keys(lab, axis);
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
  return order;
}

// Splits the colours into at most `wanted` boxes: each time the box with the largest squared
// error is cut across its widest axis where the two halves' errors add up least. Every box is
// one range of the colours in order of each axis, so a cut only partitions the other two
// orders. `order` gives the boxes' colours, box by box.
std::vector<Box> split_boxes(const std::vector<std::array<float, 3>>& lab,
                             const std::vector<double>& weight, int wanted,
                             std::vector<std::size_t>& order) {
  const std::size_t n = lab.size();
  std::array<std::vector<std::uint32_t>, 3> sorted;
  for (std::size_t a = 0; a < 3; ++a) sorted[a] = axis_order(lab, a);
  std::vector<std::uint8_t> low_side(n);
  std::vector<std::uint32_t> scratch(n);
  Box all{0, n, {}, 0};
  for (std::size_t i = 0; i < n; ++i) all.moments.add(lab[i].data(), weight[i]);
  all.error = all.moments.error();
  std::vector<Box> boxes{all};
  // The boxes of two or more colours, the largest error first and the lowest number on ties.
  const auto later = [&](std::size_t x, std::size_t y) {
    return boxes[x].error < boxes[y].error || (boxes[x].error == boxes[y].error && x > y);
  };
  std::vector<std::size_t> queue;
  const auto enqueue = [&](std::size_t b) {
    if (boxes[b].end - boxes[b].begin < 2) return;
    queue.push_back(b);
    std::push_heap(queue.begin(), queue.end(), later);
  };
  enqueue(0);
  while (static_cast<int>(boxes.size()) < wanted) {
    if (queue.empty() || boxes[queue.front()].error <= 0) break;
    std::pop_heap(queue.begin(), queue.end(), later);
    const std::size_t pick = queue.back();
    queue.pop_back();
    Box& box = boxes[pick];
    int axis = 0;
    for (int c = 1; c < 3; ++c) {
      if (box.moments.axis_error(c) > box.moments.axis_error(axis)) axis = c;
    }
    const std::vector<std::uint32_t>& along = sorted[static_cast<std::size_t>(axis)];
    // The halves' errors add up to the box's squares less |sum|^2 / weight of each half: the cut
    // where those quotients add up most. Compared as fractions, without dividing.
    const Moments& whole = box.moments;
    double sum0 = 0, sum1 = 0, sum2 = 0, low_weight = 0;
    double best_numerator = -1, best_denominator = 1;
    std::size_t cut = 1;
    for (std::size_t k = box.begin; k + 1 < box.end; ++k) {
      const float* v = lab[along[k]].data();
      const double w = weight[along[k]];
      low_weight += w;
      sum0 += w * v[0];
      sum1 += w * v[1];
      sum2 += w * v[2];
      const double h0 = whole.sum[0] - sum0, h1 = whole.sum[1] - sum1, h2 = whole.sum[2] - sum2;
      const double high_weight = whole.weight - low_weight;
      const double numerator = (sum0 * sum0 + sum1 * sum1 + sum2 * sum2) * high_weight +
                               (h0 * h0 + h1 * h1 + h2 * h2) * low_weight;
      const double denominator = low_weight * high_weight;
      if (numerator * best_denominator > best_numerator * denominator) {
        best_numerator = numerator;
        best_denominator = denominator;
        cut = k + 1 - box.begin;
      }
    }
    Moments at_cut;
    for (std::size_t k = box.begin; k < box.begin + cut; ++k)
      at_cut.add(lab[along[k]].data(), weight[along[k]]);
    for (std::size_t k = box.begin; k < box.end; ++k) low_side[along[k]] = k < box.begin + cut;
    for (std::size_t a = 0; a < 3; ++a) {
      if (static_cast<int>(a) == axis) continue;
      std::vector<std::uint32_t>& other = sorted[a];
      std::size_t low = box.begin, high = 0;
      // Without branches: which side a colour falls on is as good as random.
      for (std::size_t k = box.begin; k < box.end; ++k) {
        const std::uint32_t colour = other[k];
        const std::size_t on_low = low_side[colour];
        other[low] = colour;
        scratch[high] = colour;
        low += on_low;
        high += 1 - on_low;
      }
      std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(high),
                other.begin() + static_cast<std::ptrdiff_t>(low));
    }
    Box low{box.begin, box.begin + cut, at_cut, at_cut.error()};
    Box high{box.begin + cut, box.end, box.moments.minus(at_cut), 0};
    high.error = high.moments.error();
    box = low;
    boxes.push_back(high);
    enqueue(pick);
    enqueue(boxes.size() - 1);
  }
  order.assign(sorted[0].begin(), sorted[0].end());
  return boxes;
}

// Palette colours sorted along the axis on which they spread most, for a nearest search that
// stops once the difference on that axis alone exceeds the best distance found. The colours
// are kept in blocks of BLOCK, one array per axis, so that a block's distances are computed
// together; the search widens block by block.
class NearestSearch {
 public:
  explicit NearestSearch(const std::vector<std::array<float, 3>>& centres) {
    double sum[3] = {}, squares[3] = {};
    for (const auto& c : centres) {
      for (std::size_t a = 0; a < 3; ++a) {
        sum[a] += c[a];
        squares[a] += static_cast<double>(c[a]) * c[a];
      }
    }
    const auto spread = [&](std::size_t a) {
      return squares[a] - sum[a] * sum[a] / static_cast<double>(centres.size());
    };
    std::size_t axis = 0;
    for (std::size_t a = 1; a < 3; ++a)
      if (spread(a) > spread(axis)) axis = a;
    axes_ = {axis, (axis + 1) % 3, (axis + 2) % 3};
    const std::vector<std::uint64_t> keys = axis_keys(centres, axis);
    count_ = centres.size();
    const std::size_t padded = (count_ + BLOCK - 1) / BLOCK * BLOCK;
    order_.assign(padded, 0);
    positions_.resize(count_);
    for (auto& coordinate : coordinates_) coordinate.assign(padded, FAR);
    for (std::size_t p = 0; p < count_; ++p) {
      const auto centre = static_cast<std::uint32_t>(keys[p]);
      order_[p] = static_cast<int>(centre);
      positions_[centre] = p;
      for (std::size_t a = 0; a < 3; ++a) coordinates_[a][p] = centres[centre][axes_[a]];
    }
  }

  // The squared distance from a centre to the nearest other one (0 when there is none).
  float nearest_other(int centre) const {
    const std::size_t at = positions_[static_cast<std::size_t>(centre)];
    Found found{{coordinates_[0][at], coordinates_[1][at], coordinates_[2][at]}, -1, at, FAR};
    search(found.best_at / BLOCK, found);
    return found.best < 0 ? 0 : found.best_d;
  }

  // The nearest centre, starting from a guess; ties keep the lower number.
  int nearest(const std::array<float, 3>& colour, int guess) const {
    const std::size_t at = positions_[static_cast<std::size_t>(guess)];
    Found found{{colour[axes_[0]], colour[axes_[1]], colour[axes_[2]]}, guess, at, 0};
    found.best_d = squared(found.v, at);
    // The guess is usually the nearest or close to it: the search widens from its block.
    search(at / BLOCK, found);
    return found.best;
  }

 private:
  static constexpr std::size_t BLOCK = 8;
  static constexpr float FAR = 1e15f;

  struct Found {
    std::array<float, 3> v;  // the colour searched from, its sorting axis first
    int best;                // -1 while none
    std::size_t best_at;     // its position (or the centre's own, which is never taken)
    float best_d;
  };

  float squared(const std::array<float, 3>& v, std::size_t p) const {
    const float d0 = coordinates_[0][p] - v[0];
    const float d1 = coordinates_[1][p] - v[1];
    const float d2 = coordinates_[2][p] - v[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
  }

  // The block's colours nearer than the best so far, or as near with a lower number. Most
  // blocks hold none, which their distances, computed together, show at once.
  void consider_block(std::size_t block, Found& found) const {
    const std::size_t base = block * BLOCK;
    const float* x = coordinates_[0].data() + base;
    const float* y = coordinates_[1].data() + base;
    const float* z = coordinates_[2].data() + base;
    const float v0 = found.v[0], v1 = found.v[1], v2 = found.v[2], best_d = found.best_d;
    // The best's own lane, if it is in this block (else one past the block).
    const auto own = static_cast<std::uint32_t>(
        found.best_at >= base && found.best_at < base + BLOCK ? found.best_at - base : BLOCK);
    float d[BLOCK];
    int near = 0;
    for (std::uint32_t j = 0; j < BLOCK; ++j) {
      const float d0 = x[j] - v0;
      const float d1 = y[j] - v1;
      const float d2 = z[j] - v2;
      d[j] = d0 * d0 + d1 * d1 + d2 * d2;
      near += (d[j] < best_d || (d[j] == best_d && j != own)) ? 1 : 0;
    }
    if (near == 0) return;
    for (std::size_t j = 0; j < BLOCK; ++j) {
      const std::size_t p = base + j;
      if (d[j] > found.best_d || p == found.best_at || p >= count_) continue;
      const int centre = order_[p];
      if (d[j] < found.best_d || found.best < 0 || centre < found.best) {
        found.best_d = d[j];
        found.best = centre;
        found.best_at = p;
      }
    }
  }

  // From the block `from` outwards, while a block's nearest value on the sorting axis may still
  // come closer than the best.
  void search(std::size_t from, Found& found) const {
    const std::size_t blocks = coordinates_[0].size() / BLOCK;
    consider_block(from, found);
    for (std::size_t b = from + 1; b < blocks; ++b) {
      const float gap = coordinates_[0][b * BLOCK] - found.v[0];
      if (gap > 0 && gap * gap > found.best_d) break;
      consider_block(b, found);
    }
    for (std::size_t b = from; b-- > 0;) {
      const float gap = found.v[0] - coordinates_[0][b * BLOCK + BLOCK - 1];
      if (gap > 0 && gap * gap > found.best_d) break;
      consider_block(b, found);
    }
  }

  std::array<std::size_t, 3> axes_{};  // the sorting axis first
  std::size_t count_ = 0;
  std::array<std::vector<float>, 3> coordinates_;  // by position, padded with FAR
  std::vector<int> order_;                         // the centre at each position
  std::vector<std::size_t> positions_;             // each centre's position
};

std::array<float, 3> lab_array(const LabColour& c) { return {c.l, c.a, c.b}; }

float squared_distance(const std::array<float, 3>& x, const std::array<float, 3>& y) {
  const float d0 = x[0] - y[0];
  const float d1 = x[1] - y[1];
  const float d2 = x[2] - y[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// The 8-bit colour around a cluster's mean with the least squared Lab error over its members:
// rounding each channel on its own can cost more than the spread of a small cluster. The members'
// weighted squared error from a colour is their weight times its squared distance from their
// mean, plus what does not depend on the colour: so the corner nearest the mean is the one. Its
// Lab colour goes to `drawn`.
std::array<std::uint8_t, 3> best_corner(const std::array<float, 3>& mean,
                                        std::array<float, 3>& drawn) {
  const std::array<float, 3> rgb = srgb_unrounded_from_lab({mean[0], mean[1], mean[2]});
  int low[3];
  for (int c = 0; c < 3; ++c) low[c] = std::clamp(static_cast<int>(std::floor(rgb[c])), 0, 254);
  std::array<std::uint8_t, 3> best{};
  float best_error = -1;
  for (int corner = 0; corner < 8; ++corner) {
    std::array<std::uint8_t, 3> candidate{};
    for (int c = 0; c < 3; ++c)
      candidate[static_cast<std::size_t>(c)] =
          static_cast<std::uint8_t>(low[c] + (corner >> c & 1));
    const std::array<float, 3> v =
        lab_array(lab_from_srgb(candidate[0], candidate[1], candidate[2]));
    const float error = squared_distance(v, mean);
    if (best_error < 0 || error < best_error) {
      best_error = error;
      best = candidate;
      drawn = v;
    }
  }
  return best;
}

// The palette (8-bit colours) and each colour's palette entry for `wanted` entries; the first
// clusters come from `seed` (each colour's cluster, a number below `wanted`) when given, else
// from a split of the colours.
void cluster_colours(const ColourTable& table, int wanted, const std::vector<int>* seed,
                     std::vector<std::uint8_t>& palette, std::vector<int>& entry_of) {
  const std::size_t n = table.keys.size();
  std::vector<std::array<float, 3>> lab(n);
  for (std::size_t i = 0; i < n; ++i) {
    lab[i] = lab_array(lab_from_srgb(static_cast<std::uint8_t>(table.keys[i] >> 16),
                                     static_cast<std::uint8_t>(table.keys[i] >> 8),
                                     static_cast<std::uint8_t>(table.keys[i])));
  }
  std::vector<std::array<float, 3>> centres;
  std::vector<int> assigned(n, 0);
  if (seed != nullptr) {
    // The seed's clusters that hold colours, numbered anew.
    std::vector<int> number(static_cast<std::size_t>(wanted), -1);
    std::vector<Mean> sums;
    for (std::size_t i = 0; i < n; ++i) {
      int& c = number[static_cast<std::size_t>((*seed)[i])];
      if (c < 0) {
        c = static_cast<int>(sums.size());
        sums.emplace_back();
      }
      assigned[i] = c;
      sums[static_cast<std::size_t>(c)].add(lab[i].data(), table.counts[i]);
    }
    for (const Mean& sum : sums) centres.push_back(sum.value());
  } else {
    std::vector<std::size_t> order;
    const std::vector<Box> boxes = split_boxes(lab, table.counts, wanted, order);
    centres.resize(boxes.size());
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      for (int c = 0; c < 3; ++c)
        centres[b][static_cast<std::size_t>(c)] =
            static_cast<float>(boxes[b].moments.sum[c] / boxes[b].moments.weight);
      for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
        assigned[order[i]] = static_cast<int>(b);
    }
  }
  const std::size_t k = centres.size();

  // Lloyd rounds: every colour to its nearest centre, every centre to its colours' mean; an
  // emptied centre moves to the colour that the others serve worst.
  std::vector<float> alone(k);  // a quarter of the squared distance to the next centre
  const int rounds = seed != nullptr ? SEEDED_ROUNDS : KMEANS_MAX_ROUNDS;
  for (int round = 0; round < rounds; ++round) {
    const NearestSearch search(centres);
    for (std::size_t c = 0; c < k; ++c) alone[c] = search.nearest_other(static_cast<int>(c)) / 4;
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
      // Within half the distance to the nearest other centre, no other centre can be nearer.
      const auto own = static_cast<std::size_t>(assigned[i]);
      if (squared_distance(lab[i], centres[own]) < alone[own]) continue;
      const int nearest = search.nearest(lab[i], assigned[i]);
      if (nearest != assigned[i]) {
        assigned[i] = nearest;
        moved = true;
      }
    }
    if (!moved && round > 0) break;
    std::vector<Mean> sums(k);
    for (std::size_t i = 0; i < n; ++i)
      sums[static_cast<std::size_t>(assigned[i])].add(lab[i].data(), table.counts[i]);
    for (std::size_t c = 0; c < k; ++c) {
      if (sums[c].weight > 0) {
        centres[c] = sums[c].value();
        continue;
      }
      std::size_t worst = 0;
      double worst_error = -1;
      for (std::size_t i = 0; i < n; ++i) {
        const auto& centre = centres[static_cast<std::size_t>(assigned[i])];
        const double d = table.counts[i] * lab_distance_squared({lab[i][0], lab[i][1], lab[i][2]},
                                                                {centre[0], centre[1], centre[2]});
        if (d > worst_error) {
          worst_error = d;
          worst = i;
        }
      }
      centres[c] = lab[worst];
      assigned[worst] = static_cast<int>(c);
      moved = true;
    }
    if (!moved) break;
  }

  // The 8-bit palette, then every colour to its nearest entry as it will be drawn.
  std::vector<Mean> members(k);
  std::vector<std::size_t> member_count(k, 0), only_member(k, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(assigned[i]);
    members[c].add(lab[i].data(), table.counts[i]);
    ++member_count[c];
    only_member[c] = i;
  }
  std::vector<std::array<float, 3>> drawn(k);
  palette.clear();
  for (std::size_t c = 0; c < k; ++c) {
    if (member_count[c] == 1) {
      append_key(palette, table.keys[only_member[c]]);
      drawn[c] = lab[only_member[c]];
      continue;
    }
    // A cluster left without colours (two emptied centres may move to the same colour) keeps
    // its centre.
    const std::array<std::uint8_t, 3> rgb =
        best_corner(member_count[c] == 0 ? centres[c] : members[c].value(), drawn[c]);
    palette.insert(palette.end(), rgb.begin(), rgb.end());
  }
  const NearestSearch search(drawn);
  entry_of.resize(n);
  // As in the rounds, a colour within half the distance from its entry to the next keeps it.
  for (std::size_t c = 0; c < k; ++c) alone[c] = search.nearest_other(static_cast<int>(c)) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    const auto own = static_cast<std::size_t>(assigned[i]);
    entry_of[i] = squared_distance(lab[i], drawn[own]) < alone[own]
                      ? assigned[i]
                      : search.nearest(lab[i], assigned[i]);
  }
}

// With a model (an image of another look of the same picture), its palette entries seed the
// clusters.
QuantizeStatus quantize_checked(const QuantizeRequest& request, const ColourImage* model,
                                ColourImage& out) {
  if (request.rgb.size() % 3 != 0 || request.max_colours < 1 ||
      request.max_colours > IMAG_MAX_COLOURS)
    return QuantizeStatus::bad_request;
  const std::size_t pixels = request.rgb.size() / 3;
  if (!request.transparent.empty() && request.transparent.size() != pixels)
    return QuantizeStatus::bad_request;
  if (pixels > QUANTIZE_MAX_PIXELS) return QuantizeStatus::bad_request;

  const ColourTable table = count_colours(request, pixels);
  const std::size_t colours = table.keys.size();
  const bool has_transparent = std::find(table.pixel_colour.begin(), table.pixel_colour.end(),
                                         -1) != table.pixel_colour.end();
  const std::uint32_t background = colour_key(request.background);
  const auto max_colours = static_cast<std::size_t>(request.max_colours);

  out.palette.clear();
  out.transparent = -1;
  std::vector<int> entry_of(colours);
  int transparent_entry = -1;
  if (colours + (has_transparent ? 1 : 0) <= max_colours) {
    // Exact: the colours as they are, the transparent entry first.
    if (has_transparent) {
      append_key(out.palette, background);
      transparent_entry = 0;
    }
    const int base = has_transparent ? 1 : 0;
    for (std::size_t i = 0; i < colours; ++i) {
      append_key(out.palette, table.keys[i]);
      entry_of[i] = base + static_cast<int>(i);
    }
  } else if (has_transparent && colours <= max_colours &&
             std::binary_search(table.keys.begin(), table.keys.end(), background)) {
    // Still exact: transparent pixels share the entry of the background's own colour.
    for (std::size_t i = 0; i < colours; ++i) {
      append_key(out.palette, table.keys[i]);
      entry_of[i] = static_cast<int>(i);
    }
    transparent_entry = static_cast<int>(
        std::lower_bound(table.keys.begin(), table.keys.end(), background) - table.keys.begin());
  } else {
    const int wanted = request.max_colours - (has_transparent ? 1 : 0);
    if (wanted < 1) return QuantizeStatus::bad_request;
    std::vector<std::uint8_t> clustered;
    std::vector<int> seed;
    if (model != nullptr) {
      const int first = model->transparent >= 0 ? 1 : 0;
      seed.assign(colours, -1);
      for (std::size_t i = 0; i < pixels; ++i) {
        const int colour = table.pixel_colour[i];
        if (colour >= 0) seed[static_cast<std::size_t>(colour)] = model->indices[i] - first;
      }
      // A model of more entries than the request asks for seeds nothing.
      if (std::any_of(seed.begin(), seed.end(), [&](int c) { return c < 0 || c >= wanted; }))
        seed.clear();
    }
    cluster_colours(table, wanted, seed.empty() ? nullptr : &seed, clustered, entry_of);
    if (has_transparent) {
      append_key(out.palette, background);
      transparent_entry = 0;
      for (int& e : entry_of) ++e;
    }
    out.palette.insert(out.palette.end(), clustered.begin(), clustered.end());
  }
  out.transparent = transparent_entry;
  out.indices.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const int colour = table.pixel_colour[i];
    out.indices[i] = static_cast<std::uint8_t>(
        colour < 0 ? transparent_entry : entry_of[static_cast<std::size_t>(colour)]);
  }
  return QuantizeStatus::ok;
}

}  // namespace

QuantizeStatus quantize_colour_image(const QuantizeRequest& request, ColourImage& out) {
  try {
    return quantize_checked(request, nullptr, out);
  } catch (const std::bad_alloc&) {
    return QuantizeStatus::no_memory;
  }
}

QuantizeStatus quantize_like(const QuantizeRequest& request, const ColourImage& model,
                             ColourImage& out) {
  const std::size_t pixels = request.rgb.size() / 3;
  const std::size_t entries = model.palette.size() / 3;
  if (request.rgb.size() % 3 != 0 || model.indices.size() != pixels ||
      (!request.transparent.empty() && request.transparent.size() != pixels))
    return QuantizeStatus::bad_request;
  // A model whose transparent entry is not entry 0 alone, or whose transparent pixels are not
  // the request's, seeds nothing.
  bool fits = model.transparent <= 0;
  for (std::size_t i = 0; i < pixels && fits; ++i) {
    const bool clear = !request.transparent.empty() && request.transparent[i] != 0;
    if (model.indices[i] >= entries || clear != (model.indices[i] == model.transparent))
      fits = false;
  }
  try {
    return quantize_checked(request, fits ? &model : nullptr, out);
  } catch (const std::bad_alloc&) {
    return QuantizeStatus::no_memory;
  }
}
