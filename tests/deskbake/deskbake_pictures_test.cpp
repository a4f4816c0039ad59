// deskbake with pictures that cost more than their icon, on a pool of threads: each is refused
// with its reason, its application gets the fallback icon, and the run goes on with the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/picture_icons/picture_decoder_protocol.h"

namespace {

namespace fs = std::filesystem;

// A desktop of the test's own: applications, themes and settings only below `dir`.
ProgramOptions environment_of(const TempDir& dir) {
  ProgramOptions o;
  // The tests put applications, themes and pictures below data only, and create nothing in the
  // other four folders.
  o.env = {{"HOME", dir.file("home")},
           {"XDG_DATA_HOME", dir.file("none")},
           {"XDG_DATA_DIRS", dir.file("data")},
           {"XDG_CONFIG_HOME", dir.file("config")},
           {"XDG_CONFIG_DIRS", dir.file("etc")}};
  return o;
}

// The folder of pictures of the test's desktop, made with its applications' folder.
std::string make_pixmaps(const TempDir& dir) {
  fs::create_directories(dir.file("data/applications"));
  fs::create_directories(dir.file("data/pixmaps"));
  return dir.file("data/pixmaps");
}

// An application "App NAME" whose icon is NAME.
void write_application(const TempDir& dir, const std::string& name) {
  // An ofstream makes no folders and fails silently, so data/applications has to exist before this
  // is called; make_pixmaps creates it.
  std::ofstream(dir.file("data/applications/") + name + ".desktop")
      << "[Desktop Entry]\nType=Application\nName=App " << name << "\nExec=true\nIcon=" << name
      << "\n";
}

// Three applications share one run on three threads: one picture that takes too long, one that is
// cut short and one that is good. The two failures must show up as messages and fallback icons,
// and must change neither the good icon nor the exit status.
TEST(DeskbakePictures, ARefusedPictureCostsOnlyItsOwnIcon) {
  TempDir dir;
  const std::string pixmaps = make_pixmaps(dir);
  for (const char* app : {"slow", "cut", "good"}) write_application(dir, app);
  std::ofstream(pixmaps + "/slow.svg") << nested_use_svg();
  const RgbaImage flat{8, 8, std::vector<Rgba>(64, Rgba{255, 0, 0})};
  const std::string gif = read_file(write_picture(dir, "flat.gif", flat, "gif"));
  // The name says PNG but the bytes are a GIF without its last byte. The message expected below
  // speaks of a GIF, so the format has to be told from the content and not from the file name.
  std::ofstream(pixmaps + "/cut.png", std::ios::binary) << gif.substr(0, gif.size() - 1);
  fs::rename(write_picture(dir, "flat.png", flat, "png24"), pixmaps + "/good.png");

  const ProgramOptions o = environment_of(dir);
  const std::string map = dir.write("test.map", ppm_text(picture_test_map()));
  ProgramResult r = run_program({build_path("tools/deskbake/deskbake"), "-icondir",
                                 dir.file("icons"), "-map", map, "-threads", "3"},
                                o);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("(App good) (apps/good.info)"), std::string::npos) << r.out;
  // The fallback stands without the apps/ prefix that an application's own icon has.
  EXPECT_NE(r.out.find("(App slow) (def_tool.info)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(App cut) (def_tool.info)"), std::string::npos) << r.out;
  // The jobs may finish in any order, so the message is looked for anywhere in the output; the
  // newline at its end makes sure that nothing follows the reason.
  EXPECT_NE(r.err.find("deskbake: slow.desktop: " + pixmaps +
                       "/slow.svg: picture takes more than 2 s of CPU time to decode\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("deskbake: cut.desktop: " + pixmaps + "/cut.png: truncated GIF picture\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir.file("icons/apps/good.info")));
}

TEST(DeskbakePictures, AThemeIconThatIsOnlyCompressedSvgIsBaked) {
  TempDir dir;
  const std::string scalable = dir.file("data/icons/hicolor/scalable/apps");
  fs::create_directories(scalable);
  fs::create_directories(dir.file("data/applications"));
  // With Type=Scalable and sizes 1 to 512, this one folder serves any icon size in that range.
  std::ofstream(dir.file("data/icons/hicolor/index.theme"))
      << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
         "[scalable/apps]\nSize=48\nMinSize=1\nMaxSize=512\nType=Scalable\n";
  std::ofstream(scalable + "/vector.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
         "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>\n";
  // The suffix z is added straight to the name, turning vector.svg into vector.svgz, and gzip
  // removes the original. Only the compressed file is then left to be found.
  ASSERT_EQ(run_program({"/bin/gzip", "-n", "-S", "z", scalable + "/vector.svg"}).exit_status, 0);
  ASSERT_TRUE(fs::exists(scalable + "/vector.svgz"));
  std::ofstream(dir.file("data/applications/vector.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Vector\nExec=true\nIcon=vector\n";

  const ProgramOptions o = environment_of(dir);
  const std::string map = dir.write("test.map", ppm_text(picture_test_map()));
  ProgramResult r = run_program(
      {build_path("tools/deskbake/deskbake"), "-icondir", dir.file("icons"), "-map", map}, o);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("(Vector) (apps/vector.info)"), std::string::npos) << r.out << r.err;
}

// The picture decoders deskbake has running now, and their resident memory together (bytes).
struct Decoders {
  int count = 0;
  long long resident = 0;
};

// Walks /proc once and adds up the direct children of `parent` that run the decoder. Processes
// come and go during the walk, so the result is a sample and not an exact state at one moment.
Decoders decoders_of(pid_t parent) {
  Decoders found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only folders with all-digit names are processes; /proc holds other entries too.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // pid (comm) state ppid ...
    const std::size_t close = line.rfind(')');
    // The name may itself hold spaces and parentheses, so it runs from the first "(" to the last
    // ")": "12 (a) b) S 7" gives "a) b", and the fields are split only after that.
    const std::size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // Linux keeps 15 characters of a process name, exactly the length of "picture-decoder"; a
    // longer name would be cut and not match here. A child that is forked but has not yet started
    // the decoder still bears its parent's name and is not counted.
    if (ppid != parent || line.substr(open + 1, close - open - 1) != "picture-decoder") continue;
    long long size = 0, pages = 0;
    // The first two numbers are total and resident size, in pages. If the process has ended since
    // its stat was read, pages stays 0 and it adds to the count alone.
    std::ifstream(entry.path() / "statm") >> size >> pages;
    ++found.count;
    found.resident += pages * sysconf(_SC_PAGESIZE);
  }
  return found;
}

// Runs deskbake with 16 threads on 48 large pictures and samples its decoders while it works,
// keeping the highest count and memory seen. These must stay within the limits of the decoder
// protocol header although more threads ask for decoders.
TEST(DeskbakePictures, ItsDecodersTogetherStayBoundedWhateverTheThreads) {
  TempDir dir;
  const std::string pixmaps = make_pixmaps(dir);
  // Each picture costs its decoder some 30 MB: 16 decoders at once would take 500 MB.
  const std::string large = dir.file("large.png");
  // One flat colour makes a small file, yet its 2048 * 4096 = 8,388,608 pixels still have to be
  // decoded.
  ASSERT_EQ(run_program({"/usr/bin/convert", "-size", "2048x4096", "xc:blue", "png24:" + large})
                .exit_status,
            0);
  const int apps = 48;
  for (int k = 0; k < apps; ++k) {
    const std::string app = "app" + std::to_string(k);
    fs::copy_file(large, pixmaps + "/" + app + ".png");
    write_application(dir, app);
  }
  const std::string map = dir.write("test.map", ppm_text(picture_test_map()));
  // Started as a child rather than through run_program, because the test has to look at its
  // processes before it ends.
  ChildProcess deskbake({build_path("tools/deskbake/deskbake"), "-icondir", dir.file("icons"),
                         "-map", map, "-threads", "16"},
                        {}, environment_of(dir));
  Decoders most;
  std::optional<ProgramResult> r;
  // Each wait lasts at most 2 ms and gives an empty result while deskbake still runs, so a sample
  // is taken between waits. A peak shorter than that can be missed.
  while (!(r = deskbake.wait(std::chrono::milliseconds(2)))) {
    const Decoders now = decoders_of(deskbake.pid());
    most.count = std::max(most.count, now.count);
    // The two maxima are kept apart and may come from different samples.
    most.resident = std::max(most.resident, now.resident);
  }
  EXPECT_EQ(r->exit_status, 0) << r->err;
  for (int k = 0; k < apps; ++k) {
    // Each application must still get its own icon: keeping to the limit may delay a picture but
    // not cost it its icon.
    EXPECT_TRUE(fs::exists(dir.file("icons/apps/app") + std::to_string(k) + ".info")) << k;
  }
  // Without this, a run in which no decoder was seen would pass the upper limits with 0.
  EXPECT_GE(most.count, 1) << "the decoders were never seen";
  EXPECT_LE(most.count, PICTURE_DECODERS);
#ifndef ORVEX_SANITIZED
  // The sanitizers' shadow memory is not bounded, nor is the decoder there.
  EXPECT_LE(most.resident, static_cast<long long>(PICTURE_DECODERS_MEMORY));
#endif
}

}  // namespace
