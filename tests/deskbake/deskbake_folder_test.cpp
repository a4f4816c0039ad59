// deskbake and the files it owns or writes: what -o may replace, the icon folder's lock, its
// manifest and stale temporary files, and the last line's counts, on a desktop of one or two
// applications.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>\n";

class DeskbakeFolder : public testing::Test {
 protected:
  void SetUp() override {
    map_ = dir_.write("test.map", ppm_text(picture_test_map()));
    icons_ = dir_.file("icons");
    fs::create_directories(dir_.file("data/applications"));
    fs::create_directories(dir_.file("data/pixmaps"));
    dir_.write("data/pixmaps/red.svg", SVG);
    application("red", "Icon=red\n");
  }

  void application(const std::string& id, const std::string& keys) const {
    dir_.write("data/applications/" + id + ".desktop",
               "[Desktop Entry]\nType=Application\nName=App " + id + "\nExec=true\n" + keys);
  }

  ProgramOptions environment() const {
    ProgramOptions o;
    o.env = {{"HOME", dir_.file("home")},
             {"XDG_DATA_HOME", dir_.file("none")},
             {"XDG_DATA_DIRS", dir_.file("data")},
             {"XDG_CONFIG_HOME", dir_.file("config")},
             {"XDG_CONFIG_DIRS", dir_.file("etc")}};
    o.timeout = 20s;
    return o;
  }

  std::vector<std::string> command(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {build_path("tools/deskbake/deskbake"), "-icondir", icons_,
                                     "-map", map_};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  ProgramResult run(const std::vector<std::string>& more = {}) const {
    return run_program(command(more), environment());
  }

  static std::string last_line(const std::string& text) {
    const std::size_t end = text.size() - (text.ends_with('\n') ? 1 : 0);
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
  }

  TempDir dir_;
  std::string map_, icons_;
};

// Anything but a regular file (or a name not there yet) is refused as -o before anything is
// baked, and left as it was.
TEST_F(DeskbakeFolder, OutputIsOnlyARegularFileOrANewName) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir_.file("to-fifo"));
  fs::create_directories(dir_.file("folder"));
  fs::create_symlink(dir_.file("folder"), dir_.file("to-folder"));
  struct Case {
    std::string output, reason;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {dir_.file("to-fifo"), "not a regular file"},
      {dir_.file("to-folder"), "not a regular file"},
      {dir_.file("missing/desktop.conf"), "No such file or directory"},
      {dir_.file("test.map/desktop.conf"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ProgramResult r = run({"-o", c.output});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("deskbake: " + c.output + ": " + c.reason, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(icons_)) << "baked before the output was refused";
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir_.file("folder")));
  EXPECT_TRUE(fs::is_empty(dir_.file("folder")));
}

// The new file gets the old one's permission bits, and nothing more.
TEST_F(DeskbakeFolder, OutputKeepsOnlyThePermissionBits) {
  const std::string conf = dir_.write("desktop.conf", "(old) () (true)\n");
  ASSERT_EQ(chmod(conf.c_str(), 06750), 0);
  const ProgramResult r = run({"-o", conf});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  struct stat about {};
  ASSERT_EQ(stat(conf.c_str(), &about), 0);
  EXPECT_TRUE(S_ISREG(about.st_mode));
  EXPECT_EQ(about.st_mode & 07777, 0750u);
  EXPECT_NE(read_file(conf).find("(App red) (apps/red.info)"), std::string::npos);
}

// A manifest line whose name holds a NUL names, as a C path, a file that is no icon: not removed.
TEST_F(DeskbakeFolder, ManifestNamesWithControlBytesAreNotTaken) {
  fs::create_directories(icons_ + "/apps");
  const std::string victim = icons_ + "/apps/victim";
  std::ofstream(victim) << "not an icon";
  struct stat about {};
  ASSERT_EQ(stat(victim.c_str(), &about), 0);
  const std::string stamp =
      std::to_string(about.st_size) + " " +
      std::to_string(std::int64_t{about.st_mtim.tv_sec} * 1000000000 + about.st_mtim.tv_nsec);
  std::ofstream(icons_ + "/apps/deskbake.manifest", std::ios::binary)
      << "deskbake manifest 1\nk " << stamp << " " << std::string("victim\0.info", 12) << "\n";
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(fs::exists(victim));
}

// What killed runs left (hidden temporaries of icons and manifests) goes; other hidden files
// stay.
TEST_F(DeskbakeFolder, StaleTemporariesAreRemoved) {
  fs::create_directories(icons_ + "/apps");
  const std::string stale[] = {
      icons_ + "/apps/.red.info.Ab3xYz", icons_ + "/apps/.gone.info.q1w2e3",
      icons_ + "/apps/.deskbake.manifest.ZZZZZZ", icons_ + "/.deskbake.manifest.a1b2c3",
      icons_ + "/.application-x-executable.info.000000"};
  const std::string kept[] = {icons_ + "/apps/.notes.txt.Ab3xYz", icons_ + "/apps/.red.info.short",
                              icons_ + "/.deskbake.manifest.toolong1",
                              icons_ + "/apps/red.info.Ab3xYz"};
  for (const std::string& path : stale) std::ofstream(path) << "half";
  for (const std::string& path : kept) std::ofstream(path) << "someone's";
  fs::create_directory(icons_ + "/apps/.folder.info.Ab3xYz");
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(icons_ + "/apps/.folder.info.Ab3xYz"));
}

// A second run waits for the one holding the folder, says so once when that lasts, and then runs.
TEST_F(DeskbakeFolder, ASecondRunWaitsForTheFirst) {
  fs::create_directories(icons_);
  const int held = open(icons_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ChildProcess second(command(), {}, environment());
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(second.wait(0ms)) << "ran while the folder was held";
  EXPECT_FALSE(fs::exists(icons_ + "/apps/red.info"));
  close(held);
  const ProgramResult r = second.finish(20s);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string note =
      "deskbake: " + icons_ + ": waiting for another deskbake run on it to end\n";
  EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find(note, 1), std::string::npos) << "said more than once: " << r.err;
  EXPECT_TRUE(fs::exists(icons_ + "/apps/red.info"));
}

// The last line counts in the singular and the plural, skipped entries too.
TEST_F(DeskbakeFolder, TheSummaryCountsEachKindInItsNumber) {
  ProgramResult r = run();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(last_line(r.err), "1 application, 1 icon baked, 0 without an icon");
  application("bare", "");
  application("hidden", "Hidden=true\n");
  r = run();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(last_line(r.err),
            "2 applications, 0 icons baked, 1 unchanged, 1 without an icon, 1 skipped");
}

}  // namespace
