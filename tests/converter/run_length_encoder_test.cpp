/*
 * Packs lists of small values with pack_run_length and unpacks them again with icon_unpack, the
 * decoder the icon loader uses, so that the two are held to the same format. Lists come from runs,
 * distinct or a random generator and pass through encode and decode inside expect_round_trip.
 * Further tests pin exact packed sizes and the inputs for which the packer returns 0.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/icon/icon_chunks.h"
#include "formats/icon/run_length_encoder.h"
#include "tests/support/capture_stderr.h"

namespace {

using Values = std::vector<std::uint8_t>;

// Runs of `length` copies of one value each, the value changing from run to run.
Values runs(std::initializer_list<int> lengths, int bits) {
  Values v;
  int value = 0;
  for (int length : lengths) {
    v.insert(v.end(), static_cast<std::size_t>(length), static_cast<std::uint8_t>(value));
    value = (value + 1) % (1 << bits);
  }
  return v;
}

// `count` values that never repeat their neighbour.
Values distinct(std::size_t count, int bits) {
  Values v(count);
  // Neighbours differ even where the values wrap: at 1 bit this gives 0, 1, 0, 1, and at 8 bits
  // index 256 starts again at 0.
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(i % (1u << bits));
  return v;
}

Values encode(const Values& values, int bits) {
  Values out(run_length_bound(values.size(), bits));
  // The buffer starts at the bound and is cut to the size returned, so a refusal, which returns 0,
  // comes out as an empty vector.
  out.resize(pack_run_length(values, bits, out));
  return out;
}

// The loader's decoder into exactly the values' room; what it prints is kept too.
Values decode(const Values& coded, std::size_t count, int bits, std::string& printed) {
  Values back(count);
  int written = 0;
  printed = capture_stderr([&] {
    written = icon_unpack(coded.data(), static_cast<int>(coded.size()), back.data(),
                          static_cast<int>(count), bits, 1);
  });
  // Cutting to the count written makes a decode that stops early differ from the input in size.
  back.resize(static_cast<std::size_t>(written));
  return back;
}

void expect_round_trip(const Values& values, int bits) {
  const Values coded = encode(values, bits);
  ASSERT_FALSE(coded.empty());
  EXPECT_LE(coded.size(), run_length_bound(values.size(), bits));
  std::string printed;
  EXPECT_EQ(decode(coded, values.size(), bits, printed), values);
  EXPECT_EQ(printed, "") << "every coded byte is taken";
}

TEST(RunLengthEncoder, RunsAndLiteralsAtTheirLimitsRoundTripAtEveryWidth) {
  for (int bits = 1; bits <= 8; ++bits) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    // A literal holds up to 128 values and a repeat up to 129, so these lengths lie around both
    // limits; 258 is two full repeats and 259 needs a third item.
    for (int length : {1, 2, 3, 127, 128, 129, 130, 258, 259}) {
      SCOPED_TRACE("length " + std::to_string(length));
      expect_round_trip(runs({length}, bits), bits);
      expect_round_trip(runs({1, length, 1}, bits), bits);
      expect_round_trip(distinct(static_cast<std::size_t>(length), bits), bits);
      Values mixed = distinct(static_cast<std::size_t>(length), bits);
      const Values run = runs({length}, bits);
      // The run starts at 0, so it can join the literal's last value: length 3 at 1 bit gives 0,
      // 1, 0 and then 0, 0, 0, a run of four.
      mixed.insert(mixed.end(), run.begin(), run.end());
      expect_round_trip(mixed, bits);
    }
  }
}

TEST(RunLengthEncoder, RandomImagesOfOneTo256ColoursRoundTrip) {
  std::mt19937 random(19);
  for (int colours : {1, 2, 3, 4, 5, 16, 17, 64, 128, 129, 255, 256}) {
    int bits = 1;
    while ((1 << bits) < colours) ++bits;
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE("colours " + std::to_string(colours) + " trial " + std::to_string(trial));
      std::uniform_int_distribution<int> value(0, colours - 1);
      // Odd trials draw runs of up to 300, past the longest repeat; even ones stay at 4 or less,
      // where literals and repeats compete.
      std::uniform_int_distribution<int> run_length(1, trial % 2 ? 300 : 4);
      Values v;
      const std::size_t count = 1 + random() % 16129;
      while (v.size() < count) {
        const auto c = static_cast<std::uint8_t>(value(random));
        v.insert(v.end(), std::min<std::size_t>(run_length(random), count - v.size()), c);
      }
      expect_round_trip(v, bits);
    }
  }
}

TEST(RunLengthEncoder, TakesTheFewestBytes) {
  struct Case {
    const char* what;
    Values values;
    int bits;
    std::size_t bytes;
  };
  // Each item costs 8 bits of header plus its values. {1, 2, 1} as one literal is 1 + 4 = 5 bytes,
  // against 6 for three items; sixteen 1-bit values take 8 + 16 = 24 bits.
  const Case cases[] = {
      {"one value", {7}, 8, 2},
      {"two equal values as one repeat", runs({2}, 8), 8, 2},
      {"129 equal values as one repeat", runs({129}, 8), 8, 2},
      {"130 equal values as two items", runs({130}, 8), 8, 4},
      {"128 distinct values as one literal", distinct(128, 8), 8, 129},
      {"129 distinct values as two literals", distinct(129, 8), 8, 131},
      {"a short run inside a literal stays in it", runs({1, 2, 1}, 8), 8, 5},
      {"1-bit values: 16 distinct ones in 3 bytes", distinct(16, 1), 1, 3},
      {"1-bit values: 129 equal ones in 9 bits", runs({129}, 1), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(encode(c.values, c.bits).size(), c.bytes);
    expect_round_trip(c.values, c.bits);
  }
}

TEST(RunLengthEncoder, RefusesWhatItCannotCode) {
  Values out(64);
  const Values three{1, 2, 3};
  EXPECT_EQ(pack_run_length({}, 8, out), 0u);
  EXPECT_EQ(pack_run_length(three, 0, out), 0u);
  EXPECT_EQ(pack_run_length(three, 9, out), 0u);
  EXPECT_EQ(pack_run_length(three, 1, out), 0u) << "2 and 3 are wider than one bit";
  // All three values fit in 2 bits, so only the room is short: 8 + 3 * 2 = 14 bits need two bytes.
  EXPECT_EQ(pack_run_length(three, 2, std::span<std::uint8_t>(out.data(), 1)), 0u);
}

}  // namespace
