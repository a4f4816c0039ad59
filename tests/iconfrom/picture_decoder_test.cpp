// The picture decoder as the tools drive it: started ahead of the first picture, let go after
// the last, and started afresh when another picture comes after all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"
#include "tools/picture_icons/picture_decoder.h"

namespace {

// Red, then blue.
std::string two_pixels() { return std::string("P6\n2 1\n255\n\xFF\x00\x00\x00\x00\xFF", 17); }

PictureResult decode(const std::string& bytes, RgbaPicture& out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return picture_decoder_decode({data, bytes.size()}, {}, out);
}

TEST(PictureDecoder, DecodesAfterAnEarlyStartAndAgainAfterBeingLetGo) {
  picture_decoder_find_beside(build_path("tools/iconfrom/iconfrom"));
  picture_decoder_start(PictureRequest{}.size);
  RgbaPicture first;
  ASSERT_EQ(decode(two_pixels(), first).status, PictureStatus::ok);
  EXPECT_EQ(first.width, 2);
  EXPECT_EQ(first.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

  picture_decoder_let_go();
  RgbaPicture second;
  ASSERT_EQ(decode(two_pixels(), second).status, PictureStatus::ok);
  EXPECT_EQ(second.rgba, first.rgba);
  // The decoder let go was reaped when the next one started: no child has ended unseen.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);
  picture_decoder_let_go();
}

}  // namespace
