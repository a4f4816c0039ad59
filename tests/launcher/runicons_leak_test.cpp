// The real runicons under valgrind's leak check, from start-up to the end of its pipes: every way
// the launcher ends goes through _exit, so LeakSanitizer never looks at it, but valgrind does.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its templates.
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "formats/icon/icon_format.h"
#include "tests/launcher/icon_fixtures.h"
#include "tests/launcher/launcher_host.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

void write_file(const std::string& path, const std::string& bytes) {
  // An existing file is replaced, and the stream is closed on return, so the bytes are in place
  // before the launcher starts.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TEST(RuniconsLeaks, StartUpWithFiftyIconsAndHostileLinesLosesNothing) {
  const std::string valgrind = ORVEX_VALGRIND;
  // An empty path, or one with the NOTFOUND that CMake's find_program leaves after a vain search,
  // fails the test rather than skipping it.
  ASSERT_TRUE(valgrind.find("NOTFOUND") == std::string::npos && !valgrind.empty())
      << "valgrind is not installed (scripts/install-deps.sh installs it)";
  XvfbServer server;
  Display* display = server.open();
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
  // The launcher is another X client; the server must have created the window before it is named
  // on that command line.
  XSync(display, False);
  TempDir dir;
  const std::string icons = (dir.path() / "icons").string();
  std::filesystem::create_directory(icons);
  const auto map = test_colour_map();
  const IndexPicture picture = pattern_picture(6, 5, 8, 1, 2, 0);
  const IndexPicture selected = pattern_picture(3, 2, 8, 1, 1, 2);
  const std::string planar = bake_icon(dir, map, picture, &selected);
  write_file(icons + "/planar.info", planar);
  write_file(icons + "/def_tool.info", planar);
  write_file(icons + "/colour.info",
             planar + chunk_container(
                          3, 2,
                          {{pattern_picture(3, 2, 3, 1, 1, 0), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
                           {pattern_picture(3, 2, 2, 1, 0, 0), {{9, 9, 9}, {200, 0, 0}}}}));
  std::string hostile = bake_icon(dir, map, pattern_picture(1, 1, 8, 0, 0, 3));
  // Both box fields get the bytes 7f ff, which is 32767 when read high byte first, while the
  // picture itself is 1x1.
  for (std::size_t at : {IconHeaderLayout::box_width, IconHeaderLayout::box_height}) {
    hostile[at] = '\x7f';
    hostile[at + 1] = '\xff';
  }
  write_file(icons + "/hostile.info", hostile);
  write_file(icons + "/broken.info", "not an icon");
  ASSERT_EQ(mkfifo((icons + "/fifo.info").c_str(), 0600), 0);

  // Fifty icons, among them refused, missing, broken, hostile and FIFO icons; malformed lines.
  std::string config = "# fifty icons\n(a)\n(b\nx (a) (b) (c)\n";
  const char* names[] = {
      "planar.info", "colour.info", "missing.info", "broken.info", "hostile.info", "fifo.info", "",
      "planar.info", "colour.info", "clock"};
  for (int i = 0; i < 50; ++i) {
    // Indices 3, 10, 17 and so on to 45 are refused, seven in all. Indices 5, 16, 27, 38 and 49
    // get junk at the end of the line, which is reported but still makes an entry, so fifty
    // requests arrive.
    const std::string label = i % 7 == 3 ? "refused" : "icon " + std::to_string(i);
    config +=
        "(" + label + ") (" + names[i % 10] + ") (true)" + (i % 11 == 5 ? " junk" : "") + "\n";
  }

  const std::string log = dir.file("valgrind.log");
  LauncherHostOptions o;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  o.trailing_args = {id, config};
  o.icon_dirs = {icons};
  o.palette = {0x000000, 0xffffff, 0x112233, 0x445566, 0x778899, 0xaabbcc, 0xddeeff, 0x123456};
  o.refused_labels = {"refused"};
  o.process.env = {{"DISPLAY", server.display_name()}};
  // The report goes to a file of its own, apart from the module's standard error, and forked
  // children stay out of it. Only definite losses are listed, since memory still reachable at
  // _exit is not lost.
  o.wrapper = {valgrind, "--leak-check=full", "--show-leak-kinds=definite",
               "--child-silent-after-fork=yes", "--log-file=" + log};
  LauncherHost host(o);
  // Refused icons count too, as the host records them before it answers.
  ASSERT_TRUE(host.serve_app_icons(50, 60s)) << host.child().err() << read_file(log);
  // One activation, so that running a command is part of what is checked.
  XEvent activation{};
  // Icon 0 is not among the refused ones, so its window is a real one with an entry behind it.
  activation.xclient.type = ClientMessage;
  activation.xclient.window = static_cast<Window>(host.app_icons()[0].window);
  activation.xclient.message_type = XInternAtom(display, "ORVEX_APPICONMSG", False);
  activation.xclient.format = 32;
  host.send_event(activation);
  // Bytes already written stay readable after the write end is closed, so the module gets the
  // activation first and end of input after it.
  host.close_pipes();
  auto result = host.wait(60s);
  ASSERT_TRUE(result) << "runicons did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;

  const std::string report = read_file(log);
  // Valgrind writes the summary when the program ends. Asking for it first tells a report that was
  // cut short from one that shows a leak.
  ASSERT_NE(report.find("HEAP SUMMARY"), std::string::npos) << report;
  // Two wordings pass: when no block is left at all, valgrind prints the first sentence and no
  // leak summary with a "definitely lost" line.
  const bool none_lost =
      report.find("All heap blocks were freed") != std::string::npos ||
      std::regex_search(report, std::regex("definitely lost: 0 bytes in 0 blocks"));
  EXPECT_TRUE(none_lost) << report;
  XCloseDisplay(display);
}

}  // namespace
