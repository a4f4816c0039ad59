/*
 * Runs icon_unpack over a table of packed byte sequences and checks the bytes written, their
 * count, the warning on standard error and that nothing beyond the count was touched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/icon/icon_chunks.h"
#include "tests/icons/icon_test_util.h"

namespace {

struct UnpackCase {
  const char* name;
  std::vector<unsigned char> source;
  int capacity;
  // Width of one value; a control takes 8 bits whatever this is.
  int bits;
  int compression;
  std::vector<unsigned char> expected;  // what is written, in order; the return value is its size
  std::string warning;
};

std::vector<unsigned char> repeat(unsigned char v, int n) {
  return std::vector<unsigned char>(n, v);
}

std::vector<unsigned char> counting(int n) {
  std::vector<unsigned char> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<unsigned char>(i));
  return v;
}

// A control of 127 announces 128 values, the longest literal there is.
std::vector<unsigned char> literal_127() {
  std::vector<unsigned char> s{127};
  auto values = counting(128);
  s.insert(s.end(), values.begin(), values.end());
  return s;
}

std::vector<UnpackCase> unpack_cases() {
  // Under compression a control c below 128 is followed by c + 1 values, and one from 128 up by a
  // single value repeated 257 - c times: 254 gives 3, 200 gives 57. A group that does not fit the
  // remaining room is dropped whole, not cut. When the source runs out inside a literal, the
  // values already read stay.
  return {
      {"raw copies what fits", {1, 2, 3, 4}, 3, 8, 0, {1, 2, 3}, ""},
      {"raw stops at the source", {1, 2}, 5, 8, 0, {1, 2}, ""},
      {"raw ignores the width", {9, 8}, 2, 0, 0, {9, 8}, ""},
      {"control 0 writes one value", {0, 7}, 1, 8, 1, {7}, ""},
      {"control 127 writes 128 values", literal_127(), 128, 8, 1, counting(128), ""},
      {"control 128 is a run of 129", {128, 5}, 129, 8, 1, repeat(5, 129), ""},
      {"control 255 is a run of 2", {255, 6}, 2, 8, 1, {6, 6}, ""},
      // 3-bit values packed after the 8-bit control: 0x02 | 101 110 01|1 ... => 5, 6, 3
      {"values straddle bytes", {0x02, 0b10111001, 0b10000000}, 3, 3, 1, {5, 6, 3}, ""},
      // Controls need not start on a byte boundary: after a 1-bit literal of the value 1 comes
      // the control 1111111|0 (a run of 3) and its value bit 0.
      {"control after odd bits", {0x00, 0b1'1111111, 0b0'0'000000}, 4, 1, 1, {1, 0, 0, 0}, ""},
      {"run longer than the room ends with a warning",
       {254, 1, 9, 9},
       2,
       8,
       1,
       {},
       "Warning:  Left 2 bytes unused.\n"},
      {"literal longer than the room", {1, 4, 4}, 1, 8, 1, {}, "Warning:  Left 2 bytes unused.\n"},
      {"filled with whole bytes left",
       {255, 3, 0, 0},
       2,
       8,
       1,
       {3, 3},
       "Warning:  Left 2 bytes unused.\n"},
      {"filled exactly", {255, 3}, 2, 8, 1, {3, 3}, ""},
      {"source ends inside a literal", {3, 1, 2}, 4, 8, 1, {1, 2}, ""},
      {"source ends before a run value", {200}, 60, 8, 1, {}, ""},
      {"source ends before a control", {0, 1}, 5, 8, 1, {1}, ""},
      {"capacity 0 with source left", {0, 1}, 0, 8, 1, {}, "Warning:  Left 2 bytes unused.\n"},
      {"width 0 writes zeros and takes no bits",
       {2, 0x55},
       3,
       0,
       1,
       {0, 0, 0},
       "Warning:  Left 1 bytes unused.\n"},
      {"width above 8 decodes nothing", {0, 1, 2, 3}, 4, 9, 1, {}, ""},
      {"any non-zero compression is run-length", {255, 6}, 2, 8, 7, {6, 6}, ""},
      {"negative source count", {1}, 4, 8, 1, {}, ""},
  };
}

TEST(IconUnpack, Cases) {
  for (auto& c : unpack_cases()) {
    // A vector cannot have a negative size, so this case is picked out by name; renaming it in the
    // table would turn it into an ordinary one.
    int source_count =
        std::string(c.name) == "negative source count" ? -5 : static_cast<int>(c.source.size());
    // Eight marked bytes behind the capacity show overruns.
    std::vector<unsigned char> dest(static_cast<std::size_t>(c.capacity) + 8, 0xEE);
    StderrCapture err;
    int n =
        icon_unpack(c.source.data(), source_count, dest.data(), c.capacity, c.bits, c.compression);
    EXPECT_EQ(err.text(), c.warning) << c.name;
    // Has to stop on a mismatch, because n is used as an offset into dest next.
    ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
    EXPECT_EQ(std::vector<unsigned char>(dest.begin(), dest.begin() + n), c.expected) << c.name;
    // Starts at the count and not at the capacity, so stray writes inside the unused room are
    // found as well.
    for (std::size_t i = static_cast<std::size_t>(n); i < dest.size(); ++i)
      ASSERT_EQ(dest[i], 0xEE) << c.name << ": wrote past its count at " << i;
  }
}

}  // namespace
