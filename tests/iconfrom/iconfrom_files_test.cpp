// The files iconfrom opens and runs: the picture decoder beside its own file however it was
// started (never one that argument 0 or PATH leads to), what it says when the decoder is killed,
// and pictures or maps that are no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class IconfromFiles : public testing::Test {
 protected:
  void SetUp() override {
    map_ = dir_.write("test.map", ppm_text(picture_test_map()));
    picture_ = dir_.write("red.svg",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                          "<rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>\n");
  }

  // A script at `path`, executable.
  static void script(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  // Where a program in `bin` looks for its decoder, as the build lays it out.
  static fs::path decoder_beside(const fs::path& bin) {
    const fs::path own = fs::canonical(build_path("tools/iconfrom/iconfrom")).parent_path();
    return bin / fs::path(PICTURE_DECODER_FILE).lexically_relative(own);
  }

  TempDir dir_;
  std::string map_, picture_;
};

TEST_F(IconfromFiles, APlantedDecoderNeverRuns) {
  const std::string iconfrom = fs::canonical(build_path("tools/iconfrom/iconfrom")).string();
  const fs::path bin = dir_.path() / "planted/bin";
  const std::string marker = dir_.file("planted-ran");
  script(bin / "iconfrom", "exit 0");
  script(decoder_beside(bin), "touch '" + marker + "'\nexit 1");
  const std::string args = " -map '" + map_ + "' '" + picture_ + "'";
  const std::string started[] = {
      "exec -a iconfrom '" + iconfrom + "'" + args,
      "exec -a '" + (bin / "iconfrom").string() + "' '" + iconfrom + "'" + args,
      "cd '" + bin.string() + "' && exec -a ./iconfrom '" + iconfrom + "'" + args,
  };
  ProgramOptions o;
  o.env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
  for (const std::string& command : started) {
    SCOPED_TRACE(command);
    const ProgramResult r = run_program({"/bin/bash", "-c", command}, o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_FALSE(fs::exists(marker)) << "the planted decoder ran";
  }
}

// A decoder ended by SIGKILL from outside (here, by itself: none of the decoder's own limits
// sends it) says so, rather than blaming the picture. The copy of iconfrom runs the decoder
// beside its own file.
TEST_F(IconfromFiles, AKilledDecoderIsNotBlamedOnThePicture) {
  const fs::path bin = dir_.path() / "copy/bin";
  fs::create_directories(bin);
  fs::copy_file(build_path("tools/iconfrom/iconfrom"), bin / "iconfrom");
  script(decoder_beside(bin), "kill -KILL $$");
  const ProgramResult r = run_program({(bin / "iconfrom").string(), "-map", map_, picture_});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "iconfrom: " + picture_ + ": the picture decoder was killed (Killed)\n");
}

// A FIFO named as a picture or a map is refused at once, not waited on for a writer.
TEST_F(IconfromFiles, AFifoIsNoPictureAndNoMap) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramOptions o;
  o.timeout = 10s;
  for (const auto& args : {std::vector<std::string>{"-map", map_, fifo},
                           std::vector<std::string>{"-map", fifo, picture_}}) {
    std::vector<std::string> command = {build_path("tools/iconfrom/iconfrom")};
    command.insert(command.end(), args.begin(), args.end());
    const ProgramResult r = run_program(command, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "iconfrom: " + fifo + ": not a regular file\n");
  }
}

}  // namespace
