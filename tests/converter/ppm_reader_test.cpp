/*
 * Checks the PPM readers in three ways. Tables of small hand-written pictures go through both
 * read_ppm and read_colour_map, which must agree on samples and on faults. Separate tests then
 * cover the size limit, several pictures on one stream, large colour maps and the message texts.
 * Last, randomly built and damaged pictures are read by PpmRowReader and by a plain
 * character-at-a-time reader, which decides the expected status, samples and remaining bytes.
 * Stream position matters throughout, since a reader must stop exactly where its picture ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "formats/ppm/ppm_reader.h"
#include "tests/converter/converter_test_util.h"

using namespace std::string_literals;

namespace {

struct GoodCase {
  // Also becomes the test's name through case_name, and GoogleTest demands that names within one
  // suite differ, so each case needs its own text.
  const char* what;
  // A std::string rather than a C string because P6 data may hold zero bytes. For the same reason,
  // literals containing \x00 carry the s suffix below; without it the conversion would stop at the
  // first zero.
  std::string bytes;
  int width, height, max;
  // The values expected after clamping to max, in red, green, blue order, widened to int. Empty
  // when either side of the picture is 0.
  std::vector<int> samples;
};
// GoogleTest finds this overload through the argument's type and prints the short description in
// place of a dump of the bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.what; }

// Both tests below run once for each GoodCase, so a picture added to the table is tried on both
// readers.
class PpmReadsTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PpmReadsTest, GivesSizesMaximumAndSamples) {
  const GoodCase& c = GetParam();
  InputFile in(c.bytes);
  PpmPicture p;
  ASSERT_EQ(read_ppm(in.get(), p), PpmStatus::ok) << c.what;
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.max_value, c.max);
  EXPECT_EQ(std::vector<int>(p.samples.begin(), p.samples.end()), c.samples);
  // A picture without samples has no row entries either, even if its height is 5. Otherwise there
  // is one entry for each row.
  ASSERT_EQ(p.rows.size(), c.samples.empty() ? 0u : static_cast<std::size_t>(c.height));
  // An entry is the index in samples where its row begins, counted in samples and not pixels: with
  // width 2, row 1 would begin at 1 * 2 * 3 = 6.
  for (std::size_t k = 0; k < p.rows.size(); ++k) EXPECT_EQ(p.rows[k], k * c.width * 3);
}

// The colour-map reader reads the same pictures; these are all small enough to be kept whole, as
// one row.
TEST_P(PpmReadsTest, ColourMapReaderKeepsTheSamePixels) {
  const GoodCase& c = GetParam();
  InputFile in(c.bytes);
  PpmPicture map;
  ASSERT_EQ(read_colour_map(in.get(), map), PpmStatus::ok) << c.what;
  EXPECT_EQ(map.max_value, c.max);
  EXPECT_EQ(std::vector<int>(map.samples.begin(), map.samples.end()), c.samples);
  // An empty picture keeps the sizes from its header, such as 0 by 5. Only pictures with pixels
  // are flattened, so that 2 by 1 comes back as width 2, height 1, with a single row starting at
  // sample 0.
  if (c.samples.empty()) {
    EXPECT_EQ(map.width, c.width);
    EXPECT_EQ(map.height, c.height);
  } else {
    EXPECT_EQ(map.width, c.width * c.height);
    EXPECT_EQ(map.height, 1);
    EXPECT_EQ(map.rows, std::vector<std::size_t>{0});
  }
}

// White space may stand between the P and its digit, and a plus sign may precede a number. Samples
// above the maximum are lowered to it, not refused: with maximum 1000, the bytes 03 e9 make 3 *
// 256 + 233 = 1001 and are read as 1000.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PpmReadsTest,
    ::testing::Values(
        GoodCase{"P6 header on three lines",
                 std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xfd\xfe\xff",
                 2,
                 1,
                 255,
                 {1, 2, 3, 253, 254, 255}},
        GoodCase{"P3 on one line", "P3 1 1 15 15 0 7", 1, 1, 15, {15, 0, 7}},
        GoodCase{"white space of every kind, sign, before the first number",
                 "P\t3\r\n+2\v1\f255\n\n1 2 3\t4\n5 6",
                 2,
                 1,
                 255,
                 {1, 2, 3, 4, 5, 6}},
        GoodCase{
            "P6 with maximum above 255 reads big-endian pairs",
            std::string("P6 2 1 65535\n") + "\x01\x02\xff\xff\x00\x00\x12\x34\x00\x01\xab\xcd"s,
            2,
            1,
            65535,
            {0x0102, 0xffff, 0, 0x1234, 1, 0xabcd}},
        GoodCase{"P6 samples above the maximum are clamped",
                 std::string("P6 2 1 15 ") + "\x0f\x10\xff\x00\x07\x08"s,
                 2,
                 1,
                 15,
                 {15, 15, 15, 0, 7, 8}},
        GoodCase{"P6 two-byte samples above the maximum are clamped",
                 std::string("P6 1 1 1000 ") + "\x03\xe8\x03\xe9\xff\xff",
                 1,
                 1,
                 1000,
                 {1000, 1000, 1000}},
        GoodCase{"P3 samples above the maximum, however long, are clamped",
                 "P3 1 1 255 256 99999999999999999999999 255",
                 1,
                 1,
                 255,
                 {255, 255, 255}},
        GoodCase{"the separator after a P6 maximum may be any byte",
                 std::string("P6 1 1 255x") + "abc",
                 1,
                 1,
                 255,
                 {'a', 'b', 'c'}},
        GoodCase{"width 0 is read as an empty picture", "P6 0 5 255\n", 0, 5, 255, {}},
        GoodCase{"height 0 is read as an empty picture", "P3 3 0 255", 3, 0, 255, {}}),
    [](const auto& param_info) { return case_name(param_info.param.what); });

struct BadCase {
  const char* what;
  std::string bytes;
  // The exact status both readers must return; a different kind of failure does not pass.
  PpmStatus status;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class PpmRejectsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(PpmRejectsTest, ReportsTheFault) {
  const BadCase& c = GetParam();
  InputFile in(c.bytes);
  PpmPicture p;
  EXPECT_EQ(read_ppm(in.get(), p), c.status) << c.what;
  // A failed read must leave no partial samples, even where the fault comes after some good ones,
  // as in "1 x 3".
  EXPECT_TRUE(p.samples.empty()) << c.what;
}

TEST_P(PpmRejectsTest, ColourMapReaderReportsTheSameFault) {
  const BadCase& c = GetParam();
  InputFile in(c.bytes);
  PpmPicture map;
  EXPECT_EQ(read_colour_map(in.get(), map), c.status) << c.what;
  EXPECT_TRUE(map.samples.empty()) << c.what;
}

// bad_magic also covers a header whose numbers cannot be read, so "- 1" gives bad_magic while "-1"
// is a number and gives negative_size. In the samples, running out of input is truncated, while a
// character that cannot start a number is bad_sample. The cut P6 cases are one byte short: 2 by 1
// with maximum 255 needs 6 bytes and has 5.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PpmRejectsTest,
    ::testing::Values(
        BadCase{"blank before P", " P3 1 1 255 0 0 0", PpmStatus::bad_magic},
        BadCase{"line end before P", "\nP3 1 1 255 0 0 0", PpmStatus::bad_magic},
        BadCase{"grey map", "P5 1 1 255 a", PpmStatus::bad_magic},
        BadCase{"bitmap", "P1 1 1 1 0", PpmStatus::bad_magic},
        BadCase{"comment in the header", "P6\n# made by hand\n1 1 255\nabc", PpmStatus::bad_magic},
        BadCase{"only three numbers", "P6 1 1", PpmStatus::bad_magic},
        BadCase{"lower-case p", "p6 1 1 255 abc", PpmStatus::bad_magic},
        BadCase{"empty input", "", PpmStatus::bad_magic},
        BadCase{"sign without digits", "P6 - 1 255 abc", PpmStatus::bad_magic},
        BadCase{"negative width", "P6 -1 1 255 abc", PpmStatus::negative_size},
        BadCase{"negative height", "P3 1 -7 255 0 0 0", PpmStatus::negative_size},
        BadCase{"maximum 0", "P3 1 1 0 0 0 0", PpmStatus::bad_max_value},
        BadCase{"maximum 65536", "P6 1 1 65536 abcdef", PpmStatus::bad_max_value},
        BadCase{"negative maximum", "P6 1 1 -255 abc", PpmStatus::bad_max_value},
        BadCase{"samples beyond 32 bits", "P6 50000 50000 255\n", PpmStatus::too_large},
        BadCase{"width beyond int", "P6 99999999999 1 255\n", PpmStatus::too_large},
        BadCase{"largest sizes: three times the pixels overflows 64 bits",
                "P6 2147483647 2147483647 255\n", PpmStatus::too_large},
        BadCase{"error rows beyond 32 bits with height 0", "P6 300000000 0 255\n",
                PpmStatus::too_large},
        BadCase{"P6 cut short", std::string("P6 2 1 255\n") + "abcde", PpmStatus::truncated},
        BadCase{"P6 two-byte samples cut short", std::string("P6 1 1 256\n") + "abcde",
                PpmStatus::truncated},
        BadCase{"P6 no separator and no data", "P6 1 1 255", PpmStatus::truncated},
        BadCase{"P3 cut short", "P3 2 1 255 1 2 3 4 5", PpmStatus::truncated},
        BadCase{"P3 cut short after white space", "P3 1 1 255 1 2 \n", PpmStatus::truncated},
        BadCase{"P3 junk among samples", "P3 1 1 255 1 x 3", PpmStatus::bad_sample},
        BadCase{"P3 comment among samples", "P3 1 1 255\n# c\n1 2 3", PpmStatus::bad_sample},
        BadCase{"P3 negative sample", "P3 1 1 255 1 -2 3", PpmStatus::bad_sample}),
    [](const auto& param_info) { return case_name(param_info.param.what); });

// The limit counts pixels and is inclusive: 10 * 10 = 100 is refused under 99 and accepted under
// 100. The second read needs a new input because the first has already taken bytes from its
// stream.
TEST(PpmReader, SizeCapRejectsBeforeReading) {
  InputFile in(ppm_p6(10, 10, 255, std::vector<int>(300, 0)));
  PpmPicture p;
  EXPECT_EQ(read_ppm(in.get(), p, PpmLimits{99}), PpmStatus::too_large);
  InputFile again(ppm_p6(10, 10, 255, std::vector<int>(300, 0)));
  EXPECT_EQ(read_ppm(again.get(), p, PpmLimits{100}), PpmStatus::ok);
}

// Pictures follow each other on one stream when the next "P" comes right after the last sample.
TEST(PpmReader, ConsumesExactlyOnePicture) {
  struct Case {
    std::string first;
    std::string tail;
  } cases[] = {
      {ppm_p6(1, 1, 255, {1, 2, 3}), "P3 1 1 9 4 5 6"},
      {ppm_p6(1, 1, 300, {1, 2, 299}), "P3 1 1 9 4 5 6"},
      {ppm_p3(1, 1, 9, {1, 2, 3}), "P3 1 1 9 4 5 6"},
  };
  for (const Case& c : cases) {
    InputFile in(c.first + c.tail);
    PpmPicture p;
    ASSERT_EQ(read_ppm(in.get(), p), PpmStatus::ok);
    // Reading into the same p again must replace the old samples; if they were appended, the
    // comparison below would see six values instead of three.
    ASSERT_EQ(read_ppm(in.get(), p), PpmStatus::ok);
    EXPECT_EQ(std::vector<int>(p.samples.begin(), p.samples.end()), (std::vector<int>{4, 5, 6}));
  }
  // A line end after the last P3 digits is left on the stream, so the next picture fails.
  InputFile in(ppm_p3(1, 1, 9, {1, 2, 3}) + "\n" + "P3 1 1 9 4 5 6");
  PpmPicture p;
  ASSERT_EQ(read_ppm(in.get(), p), PpmStatus::ok);
  EXPECT_EQ(in.rest().substr(0, 2), "\nP");
}

// A large colour map is read to its end and checked in full, but only its first 256 pixels are
// kept; the next picture on the stream starts right after it.
TEST(PpmReader, ColourMapKeepsTheFirstPixelsAndChecksTheRest) {
  // One row alone is wider than the 256 pixels kept, so the cut falls inside the first row and the
  // reader cannot stop at a row's end.
  constexpr int WIDTH = 300, HEIGHT = 40;
  std::vector<int> samples;
  for (int i = 0; i < WIDTH * HEIGHT * 3; ++i) samples.push_back(i * 7 % 256);
  const std::vector<int> first(samples.begin(), samples.begin() + 256 * 3);
  std::vector<int> wide(samples.size());
  // The largest result is 255 * 250 = 63750, below the maximum of 65535, so clamping changes
  // nothing and the values come back as written.
  for (std::size_t i = 0; i < samples.size(); ++i) wide[i] = samples[i] * 250;
  const std::vector<int> first_wide(wide.begin(), wide.begin() + 256 * 3);
  // Begins with P directly after the map's last sample. It is added only to the intact maps, since
  // in a shortened one its bytes would be taken for the missing samples.
  const std::string next = "P3 1 1 9 4 5 6";
  const struct {
    const char* what;
    std::string bytes;
    PpmStatus status;
    std::vector<int> kept;
  } cases[] = {
      {"P6", ppm_p6(WIDTH, HEIGHT, 255, samples) + next, PpmStatus::ok, first},
      {"P6, two-byte samples", ppm_p6(WIDTH, HEIGHT, 65535, wide) + next, PpmStatus::ok,
       first_wide},
      {"P3", ppm_p3(WIDTH, HEIGHT, 255, samples) + next, PpmStatus::ok, first},
      {"P6 cut short in the last pixel",
       ppm_p6(WIDTH, HEIGHT, 255, samples).substr(0, 99),
       PpmStatus::truncated,
       {}},
      {"P6 missing its last byte",
       ppm_p6(WIDTH, HEIGHT, 255, samples)
           .substr(0, ppm_p6(WIDTH, HEIGHT, 255, samples).size() - 1),
       PpmStatus::truncated,
       {}},
      {"P3 with junk as its last sample",
       ppm_p3(WIDTH, HEIGHT, 255, std::vector<int>(samples.begin(), samples.end() - 1)) + " x",
       PpmStatus::bad_sample,
       {}},
      {"P3 missing its last sample",
       ppm_p3(WIDTH, HEIGHT, 255, std::vector<int>(samples.begin(), samples.end() - 1)),
       PpmStatus::truncated,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputFile in(c.bytes);
    PpmPicture map;
    ASSERT_EQ(read_colour_map(in.get(), map), c.status);
    // Checked for failures too: where only the last sample is bad or missing, 256 good pixels were
    // read before it, yet none may be returned.
    EXPECT_EQ(std::vector<int>(map.samples.begin(), map.samples.end()), c.kept);
    if (c.status != PpmStatus::ok) continue;
    EXPECT_EQ(map.width, 256);
    EXPECT_EQ(map.height, 1);
    // The kept samples tell the two-byte case from the others, as the table has no field for the
    // maximum.
    EXPECT_EQ(map.max_value, c.kept == first_wide ? 65535 : 255);
    PpmPicture picture;
    ASSERT_EQ(read_ppm(in.get(), picture), PpmStatus::ok);
    EXPECT_EQ(std::vector<int>(picture.samples.begin(), picture.samples.end()),
              (std::vector<int>{4, 5, 6}));
  }
}

TEST(PpmReader, MessagesAreSingleLines) {
  for (PpmStatus s : {PpmStatus::bad_magic, PpmStatus::negative_size, PpmStatus::bad_max_value,
                      PpmStatus::too_large, PpmStatus::out_of_memory, PpmStatus::truncated,
                      PpmStatus::bad_sample}) {
    const std::string m = ppm_status_message(s);
    // Must come before the next check: for an empty string, size() - 1 wraps round to npos, which
    // is also what find returns, so the check would pass.
    ASSERT_FALSE(m.empty());
    // The first line end has to be the last character, which rules out both a missing one and a
    // second one.
    EXPECT_EQ(m.find('\n'), m.size() - 1) << m;
  }
  EXPECT_STREQ(ppm_status_message(PpmStatus::bad_magic), "bad magic number - not a ppm file\n");
  EXPECT_STREQ(ppm_status_message(PpmStatus::out_of_memory), "out of memory!\n");
}

}  // namespace

namespace {

// The sample reader as it first was: one character at a time through the stream, the character
// after a number's digits put back.
PpmStatus reference_samples(std::FILE* stream, const PpmHeader& header, std::vector<int>& out) {
  // The first factor is converted to size_t, so the whole product is computed in that type and not
  // in int.
  const std::size_t count = static_cast<std::size_t>(header.width) * header.height * 3;
  const unsigned max = header.max_value;
  for (std::size_t i = 0; i < count; ++i) {
    if (header.format == 6) {
      unsigned v = 0;
      for (int b = 0; b < (max > 255 ? 2 : 1); ++b) {
        const int c = std::fgetc(stream);
        if (c == EOF) return PpmStatus::truncated;
        // The high byte comes first: 0x12 then 0x34 gives 0x1234. With a maximum of 255 or less
        // the loop runs once and v is the single byte.
        v = (v << 8) | static_cast<unsigned>(c);
      }
      out.push_back(static_cast<int>(std::min(v, max)));
      continue;
    }
    int c = std::fgetc(stream);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      c = std::fgetc(stream);
    }
    if (c == EOF) return PpmStatus::truncated;
    // A sign can also separate two numbers: "5+6" reads as 5, the plus is put back, and the next
    // sample starts with it. One sign at most is taken, and a digit must follow at once.
    if (c == '+') c = std::fgetc(stream);
    if (c < '0' || c > '9') return c == EOF ? PpmStatus::truncated : PpmStatus::bad_sample;
    long long v = 0;
    while (c >= '0' && c <= '9') {
      // Stops growing once v reaches 2^40, so endless digits cannot overflow, though they are
      // still consumed. 123456789012345678901234 halts at 1234567890123, far above any maximum,
      // and is then clamped.
      if (v < (1LL << 40)) v = v * 10 + (c - '0');
      c = std::fgetc(stream);
    }
    // The character that ended the number may be the next sample's sign or the P of a following
    // picture, so it has to stay on the stream.
    if (c != EOF) std::ungetc(c, stream);
    out.push_back(static_cast<int>(std::min<long long>(v, max)));
  }
  return PpmStatus::ok;
}

// Random pictures, well formed or not, each followed by more bytes.
std::string random_picture(std::mt19937& random) {
  const auto pick = [&random](int n) {
    // Gives 0 to n - 1. The generator's sequence is fixed by the standard and no library
    // distribution is used, so the seed yields the same numbers everywhere.
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const bool plain = pick(2) == 0;
  // Some are tall enough to span the reader's first, growing fills of its buffer.
  const int width = 1 + pick(40), height = 1 + (pick(8) == 0 ? pick(200) : pick(5));
  const int maxima[] = {1, 15, 255, 256, 1000, 65535};
  const int max = maxima[pick(6)];
  std::string s = std::string(plain ? "P3" : "P6") + " " + std::to_string(width) + " " +
                  std::to_string(height) + " " + std::to_string(max);
  s += plain ? "" : "\n";
  const int header = static_cast<int>(s.size());
  const char* separators[] = {" ", "\n", "\t", "  \r\n", "+", " +", "\v\f"};
  for (int i = 0; i < width * height * 3; ++i) {
    // One value in four may exceed the maximum, to exercise clamping. In P6 only the low one or
    // two bytes are written: with maximum 15, 300 becomes 300 - 256 = 44 and is read as 15.
    const int v = pick(4) == 0 ? pick(70000) : pick(max + 1);
    if (plain) {
      s += i == 0 ? " " : separators[pick(7)];
      s += pick(30) == 0 ? "123456789012345678901234" : std::to_string(v);
    } else {
      if (max > 255) s += static_cast<char>((v >> 8) & 0xFF);
      s += static_cast<char>(v & 0xFF);
    }
  }
  // Damage does not settle the outcome: in P6 an x is simply the sample byte 120, and the tail
  // added below can stand in for bytes cut off. The test therefore takes the expected status from
  // reference_samples.
  switch (pick(6)) {
    case 0:  // cut short somewhere in the samples
      s.resize(s.size() - 1 - static_cast<std::size_t>(pick(std::min<int>(20, s.size() - 12))));
      break;
    case 1:  // junk somewhere in the last samples
      s[s.size() - 1 - static_cast<std::size_t>(pick(std::min<int>(10, s.size() - header)))] =
          "x-#"[pick(3)];
      break;
    default:
      break;
  }
  // Tails probe where reading stops: "7" lengthens the last P3 number, while "+5" ends it and must
  // remain on the stream.
  const char* tails[] = {"", "P3 1 1 9 4 5 6", "\nP6", "7", " 8 9", "+5"};
  return s + tails[pick(6)];
}

TEST(PpmReader, BlockReadsMatchTheCharacterReaderOnRandomPictures) {
  std::mt19937 random(2024);
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = random_picture(random);
    for (bool pipe_it : {false, true}) {
      SCOPED_TRACE(std::string(pipe_it ? "pipe: " : "file: ") + bytes.substr(0, 60));
      // Two sources with equal bytes, one for each reader, so that neither moves the other's
      // position.
      Source a(bytes, pipe_it), b(bytes, pipe_it);
      PpmHeader ha, hb;
      ASSERT_EQ(read_ppm_header(a.get(), ha), PpmStatus::ok);
      ASSERT_EQ(read_ppm_header(b.get(), hb), PpmStatus::ok);
      std::vector<int> expected;
      const PpmStatus want = reference_samples(a.get(), ha, expected);
      PpmRowReader rows(b.get(), hb);
      std::vector<int> got;
      PpmStatus status = PpmStatus::ok;
      std::vector<std::uint16_t> row;
      // Stops at the first fault, so a later row cannot hide its status.
      for (int y = 0; y < hb.height && status == PpmStatus::ok; ++y) {
        status = rows.read_row(row);
        if (status == PpmStatus::ok) got.insert(got.end(), row.begin(), row.end());
      }
      ASSERT_EQ(status, want);
      // After a fault neither the samples gathered so far nor the stream position is compared,
      // only the status.
      if (want != PpmStatus::ok) continue;
      EXPECT_EQ(got, expected);
      // Compared while rows still exists, so bytes read ahead must be back by the end of the last
      // read_row and not only on destruction.
      EXPECT_EQ(b.rest(), a.rest());
    }
  }
}

}  // namespace
