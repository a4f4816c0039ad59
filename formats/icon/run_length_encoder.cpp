#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/icon/run_length_encoder.h"

namespace {

// MSB-first bit stream into a buffer whose size the caller has checked.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void put(unsigned value, int bits) {
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    pending_ += bits;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_[written_++] = static_cast<std::uint8_t>(acc_ >> pending_);
    }
    acc_ &= (1u << pending_) - 1;
  }
  std::size_t finish() {
    if (pending_ > 0) out_[written_++] = static_cast<std::uint8_t>(acc_ << (8 - pending_));
    pending_ = 0;
    return written_;
  }

 private:
  std::uint8_t* out_;
  std::size_t written_ = 0;
  std::uint32_t acc_ = 0;
  int pending_ = 0;
};

// One item chosen at a position: a literal or a repeat of `length` values.
struct Item {
  bool repeat = false;
  int length = 0;
};

}  // namespace

std::size_t run_length_bound(std::size_t count, int bits) {
  const std::size_t literals = (count + RUN_LITERAL_MAX - 1) / RUN_LITERAL_MAX;
  const std::size_t total_bits =
      literals * RUN_CONTROL_BITS + count * static_cast<std::size_t>(bits);
  return (total_bits + 7) / 8;
}

std::size_t pack_run_length(std::span<const std::uint8_t> values, int bits,
                            std::span<std::uint8_t> out) {
  const std::size_t n = values.size();
  if (n == 0 || bits < 1 || bits > RUN_VALUE_MAX_BITS || out.size() < run_length_bound(n, bits))
    return 0;
  for (const std::uint8_t v : values) {
    if (v >> bits != 0) return 0;
  }

  // cost[i]: the fewest bits that code values i to n - 1. It never grows with i (an item that
  // starts one value later codes the shorter rest in no more bits), so a repeat from i is best
  // taken as long as it can be; a literal from i to j costs control + (j - i) values, so the best
  // j is the smallest cost[j] + j * bits over the next RUN_LITERAL_MAX positions, kept in a
  // window of increasing keys.
  std::vector<std::size_t> cost(n + 1, 0);
  std::vector<Item> item(n);
  std::vector<int> same(n + 1, 0);  // equal values from i on
  // Positions j > i with increasing cost[j] + j * bits, window[front] to window[back - 1]: at
  // most n + 1 ever join, at the back, so the array never runs out.
  std::vector<std::size_t> window(n + 1);
  std::size_t front = 0, back = 0;
  const auto key = [&](std::size_t j) { return cost[j] + j * static_cast<std::size_t>(bits); };
  window[back++] = n;
  for (std::size_t i = n; i-- > 0;) {
    same[i] = (i + 1 < n && values[i + 1] == values[i]) ? same[i + 1] + 1 : 1;
    while (front < back && window[front] > i + RUN_LITERAL_MAX) ++front;
    const std::size_t j = window[front];
    cost[i] = RUN_CONTROL_BITS + key(j) - i * static_cast<std::size_t>(bits);
    item[i] = {false, static_cast<int>(j - i)};
    if (same[i] >= RUN_REPEAT_MIN) {
      const int length = same[i] < RUN_REPEAT_MAX ? same[i] : RUN_REPEAT_MAX;
      const std::size_t repeat = RUN_CONTROL_BITS + static_cast<std::size_t>(bits) +
                                 cost[i + static_cast<std::size_t>(length)];
      if (repeat < cost[i]) {
        cost[i] = repeat;
        item[i] = {true, length};
      }
    }
    while (front < back && key(window[back - 1]) >= key(i)) --back;
    window[back++] = i;
  }

  BitWriter writer(out.data());
  for (std::size_t i = 0; i < n;) {
    const Item chosen = item[i];
    if (chosen.repeat) {
      writer.put(static_cast<unsigned>(RUN_REPEAT_BASE - chosen.length), RUN_CONTROL_BITS);
      writer.put(values[i], bits);
    } else {
      writer.put(static_cast<unsigned>(chosen.length - 1), RUN_CONTROL_BITS);
      for (int k = 0; k < chosen.length; ++k)
        writer.put(values[i + static_cast<std::size_t>(k)], bits);
    }
    i += static_cast<std::size_t>(chosen.length);
  }
  return writer.finish();
}
