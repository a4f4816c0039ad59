#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/icon/icon_chunks.h"
#include "formats/icon/icon_format.h"

namespace {

// MSB-first bit stream over the source. Pending bits live in one integer; a source byte is taken
// only when fewer bits are at hand than the next item needs, so at most 15 bits are ever pending.
class BitReader {
 public:
  BitReader(const unsigned char* source, int count) : source_(source), count_(count) {}

  // Makes `bits` (0 to 8) bits available; false when the source has run out.
  bool need(int bits) {
    if (pending_ >= bits) return true;
    if (taken_ >= count_) return false;
    acc_ = (acc_ << 8) | source_[taken_++];
    pending_ += 8;
    return true;
  }
  // Takes `bits` bits that need() has made available.
  unsigned take(int bits) {
    if (bits == 0) return 0;
    pending_ -= bits;
    unsigned value = (acc_ >> pending_) & ((1u << bits) - 1);
    acc_ &= (1u << pending_) - 1;
    return value;
  }
  int untaken() const { return count_ - taken_; }

 private:
  const unsigned char* source_;
  int count_;
  int taken_ = 0;
  std::uint32_t acc_ = 0;
  int pending_ = 0;
};

int unpack_raw(const unsigned char* source, int source_count, unsigned char* dest, int capacity) {
  int n = source_count < capacity ? source_count : capacity;
  if (n <= 0) return 0;
  std::memcpy(dest, source, static_cast<std::size_t>(n));
  return n;
}

int finish(const BitReader& in, int written) {
  if (in.untaken() > 0) std::fprintf(stderr, "Warning:  Left %d bytes unused.\n", in.untaken());
  return written;
}

}  // namespace

int icon_unpack(const unsigned char* source, int source_count, unsigned char* dest, int capacity,
                int bits, int compression) {
  if (source_count < 0) source_count = 0;
  if (compression == IMAG_RAW) return unpack_raw(source, source_count, dest, capacity);
  // Values are one byte each; wider ones have no meaning, so nothing is decoded for them.
  if (bits < 0 || bits > RUN_VALUE_MAX_BITS) return 0;

  BitReader in(source, source_count);
  int written = 0;
  for (;;) {
    int room = capacity - written;
    if (room <= 0) return finish(in, written);
    if (!in.need(RUN_CONTROL_BITS)) return written;
    int k = static_cast<int>(in.take(RUN_CONTROL_BITS));
    if (k >= RUN_REPEAT_CONTROL) {
      int run = RUN_REPEAT_BASE - k;
      if (!in.need(bits)) return written;
      if (run > room) return finish(in, written);
      auto value = static_cast<unsigned char>(in.take(bits));
      std::memset(dest + written, value, static_cast<std::size_t>(run));
      written += run;
    } else {
      int literal = k + 1;
      if (literal > room) return finish(in, written);
      for (int i = 0; i < literal; ++i) {
        if (!in.need(bits)) return written;
        dest[written++] = static_cast<unsigned char>(in.take(bits));
      }
    }
  }
}
