// wmhost hosting real modules on a real Xvfb: the whole round of a module's life, the log of
// its commands, the draw-info property, activation by double click, and the exit statuses.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/ppm_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

std::string wmhost_path() { return build_path("tools/wmhost/wmhost"); }

// Waits until the text shows `pattern`; returns the first match, or "" after the timeout.
std::smatch wait_for(const std::function<std::string()>& text, const std::string& pattern,
                     std::string& storage, std::chrono::milliseconds timeout = 20s) {
  std::regex re(pattern);
  std::smatch match;
  // Each try fetches the whole text again and searches it from the start, so a line that came
  // before the call counts too.
  poll_until(
      [&] {
        storage = text();
        return std::regex_search(storage, match, re);
      },
      timeout);
  // The match holds iterators into storage, not text of its own. So storage has to outlive it, and
  // the next wait with the same storage invalidates earlier matches; the tests copy an id out
  // before they wait again.
  return match;
}

// Gives wmhost 20 seconds to end, so a test sends quit or hup first. The check is an EXPECT
// because gtest's ASSERT macros return without a value and do not compile in a function that
// returns one.
ProgramResult finish(ChildProcess& child) {
  ProgramResult result = child.finish(20s);
  EXPECT_FALSE(result.timed_out) << "wmhost did not end";
  return result;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void write_control(int fd, const std::string& line) {
  std::string text = line + "\n";
  // A write this short goes into a pipe whole, so a partial count is a failure and is not retried.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// gtest builds a new fixture object for every test, so no test sees another's server, files or
// pipe. TearDown closes the display connection while the server member still exists, since members
// are destroyed only afterwards.
class Wmhost : public ::testing::Test {
 protected:
  void SetUp() override {
    use_display(server);
    display = server.open();
    ASSERT_NE(display, nullptr);
    control_path = dir.file("control");
    ASSERT_EQ(mkfifo(control_path.c_str(), 0600), 0);
    // Read and write, so that opening never waits for wmhost.
    control_fd = open(control_path.c_str(), O_RDWR);
    ASSERT_GE(control_fd, 0);
    // Two colours: black, then pure red.
    map_path = dir.write("two.map", ppm_p3(2, 1, 255, {0, 0, 0, 255, 0, 0}));
    // Only a path: nothing is created here, and just the tests that pass -log use it.
    log_path = dir.file("commands.log");
  }
  void TearDown() override {
    // gtest calls TearDown even after a failed ASSERT in SetUp, so both members may still hold
    // their initial values.
    if (control_fd >= 0) close(control_fd);
    if (display) XCloseDisplay(display);
  }

  XvfbServer server;
  Display* display = nullptr;
  TempDir dir;
  std::string control_path;
  // Stays open for the whole test. While this write end exists, wmhost reads no end of file from
  // the pipe; and because the descriptor can read as well, a write after wmhost has ended raises
  // no SIGPIPE.
  int control_fd = -1;
  std::string map_path;
  std::string log_path;
};

TEST_F(Wmhost, TinyModuleLivesAFullRound) {
  ChildProcess host({wmhost_path(), "-icondir", "/some/icons", "-map", map_path, "-log", log_path,
                     "-control", control_path, "--", build_path("tests/tools/tiny_module"),
                     "Clock"});
  std::string out;
  // The pattern runs to the end of the line, so a line that has arrived only in part does not
  // match yet.
  auto mapped =
      wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+) label=\"Clock\"\n", out);
  ASSERT_FALSE(mapped.empty()) << out << host.err();
  std::string icon = mapped[1];
  // Base 16 lets stoul accept the leading 0x.
  Window icon_window = std::stoul(icon, nullptr, 16);

  // The window shows the module's pixmap: palette entry 1 is red.
  XSync(display, False);
  // (16, 12) is the middle of the 32x24 pixmap.
  EXPECT_EQ(read_pixel(display, icon_window, 16, 12), 0xff0000u);

  // Activates by the module's name, without the mouse. The module's answer has to carry the same
  // icon id that wmhost printed when it mapped the window.
  write_control(control_fd, "activate Clock");
  auto activated = wait_for([&] { return host.out(); }, "message: activated " + icon + "\n", out);
  ASSERT_FALSE(activated.empty()) << out << host.err();

  write_control(control_fd, "quit");
  ProgramResult result = finish(host);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The module reports the -icondir value and the length of the palette reply, which is 8 for each
  // colour: 16 for the two of this map.
  EXPECT_NE(result.out.find("message: dir=/some/icons palette=16\n"), std::string::npos)
      << result.out;

  // Read after wmhost has ended, when no more lines can be added.
  std::string log = read_file(log_path);
  std::smatch window_match;
  ASSERT_TRUE(
      std::regex_search(result.out, window_match, std::regex("module window=(0x[0-9a-f]+)")));
  std::string w = window_match[1];
  // One regular expression for each whole log line, in the order of the commands. The ids put into
  // them hold only hex digits and an x, so they need no escaping. The text dir=/some/icons
  // palette=16 has 26 characters; the length of the activated text depends on the digits of the
  // icon's id and is therefore computed.
  std::vector<std::string> expected = {
      "cmd=2 window=0x0 len=0 reply=6",
      "cmd=5 window=" + w + " len=8 value=0x0 reply=0",
      "cmd=16 window=0x0 len=0 reply=12",
      "cmd=17 window=" + w + " len=0 reply=16",
      "cmd=14 window=" + w + " len=26 text=\"dir=/some/icons palette=16\" reply=0",
      "cmd=12 window=" + w +
          " len=45 pos=-2147483648,-2147483648 pixmap=0x[0-9a-f]+ select=0x[0-9a-f]+ "
          "extra=0x0 name=\"Clock\" reply=8 icon=" +
          icon,
      "cmd=14 window=" + w + " len=" + std::to_string(std::string("activated " + icon).size()) +
          " text=\"activated " + icon + "\" reply=0",
  };
  std::istringstream lines(log);
  std::string line;
  for (const auto& want : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << log;
    EXPECT_TRUE(std::regex_match(line, std::regex(want))) << line << "\n  expected " << want;
  }
  // The log has to end here: the quit leaves no command line of its own.
  EXPECT_FALSE(std::getline(lines, line)) << "unexpected " << line;
}

TEST_F(Wmhost, PressShowsTheSelectedPixmapAndADoubleClickActivates) {
  ChildProcess host({wmhost_path(), "-map", map_path, "-control", control_path, "--",
                     build_path("tests/tools/tiny_module"), "Edit"});
  std::string out;
  auto mapped = wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+)", out);
  ASSERT_FALSE(mapped.empty()) << out << host.err();
  Window icon_window = std::stoul(mapped[1].str(), nullptr, 16);

  // The selected pixmap (black) shows while the button is held, the normal one (red) after.
  auto pixel_becomes = [&](unsigned long want) {
    // Keeps the last reading, so that after 10 seconds without the wanted colour the EXPECT shows
    // the one that was there.
    unsigned long got;
    // Until wmhost has redrawn.
    poll_until([&] { return (got = read_pixel(display, icon_window, 16, 12)) == want; }, 10s);
    return got;
  };
  // Sends a made-up button event whose time the test chooses, so the distance between clicks does
  // not depend on how fast the test runs. The server delivers it to the clients that selected this
  // mask on the icon window.
  auto send_button = [&](int type, Time time) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.window = icon_window;
    event.xbutton.button = Button1;
    event.xbutton.time = time;
    XSendEvent(display, icon_window, False,
               type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(display, False);
  };
  // This press and release form a click too. With the clicks below, the presses are at 10, 1000,
  // 3000 and 3200, so the gaps are 990, 2000 and 200 ms, and only the last gap may count as a
  // double click.
  send_button(ButtonPress, 10);
  EXPECT_EQ(pixel_becomes(0x000000), 0x000000u);
  send_button(ButtonRelease, 20);
  EXPECT_EQ(pixel_becomes(0xff0000), 0xff0000u);

  // Two clicks far apart are no double click; the next one, close after, is.
  auto click = [&](Time time) {
    send_button(ButtonPress, time);
    send_button(ButtonRelease, time + 10);
  };
  click(1000);
  click(3000);
  click(3200);
  auto activated = wait_for([&] { return host.out(); }, "activate window=", out);
  ASSERT_FALSE(activated.empty()) << out;
  // The activation is a marker for the test to wait on; a quit then ends everything.
  wait_for([&] { return host.out(); }, "message: activated", out);
  write_control(control_fd, "quit");
  ProgramResult result = finish(host);
  EXPECT_EQ(result.exit_status, 0);
  // Searched in the complete output after wmhost has ended, so that a second activation that came
  // late is found as well.
  std::size_t first = result.out.find("message: activated");
  ASSERT_NE(first, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("message: activated", first + 1), std::string::npos)
      << "one double click, one activation:\n"
      << result.out;
}

TEST_F(Wmhost, PublishesDrawInfoOnTheModuleWindow) {
  // The list mixes decimal and hexadecimal numbers and ends with 4294967295, the largest 32-bit
  // value.
  ChildProcess host({wmhost_path(), "-drawinfo", "1,3,2,2,0x10,4294967295", "-control",
                     control_path, "--", build_path("tests/module/module_probe"), "handler loop"});
  std::string out;
  // The property is read right after this line appears, without polling, so wmhost has to set it
  // before it prints the line.
  auto started = wait_for([&] { return host.out(); }, "module window=(0x[0-9a-f]+)", out);
  ASSERT_FALSE(started.empty()) << out << host.err();
  Window window = std::stoul(started[1].str(), nullptr, 16);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length 100 counts 32-bit units, which allows 400 bytes, far more than the six items need.
  // The type is left open in the request and compared below.
  ASSERT_EQ(XGetWindowProperty(display, window, XInternAtom(display, "ORVEX_DRAWINFO", False), 0,
                               100, False, AnyPropertyType, &type, &format, &count, &after, &data),
            Success);
  // Frees the data even when an ASSERT leaves the test early.
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  EXPECT_EQ(type, XInternAtom(display, "DRAWINFO", False));
  EXPECT_EQ(format, 32);
  ASSERT_EQ(count, 6u);
  // Xlib hands out items of format 32 as longs, which take 8 bytes on a 64-bit system. The upper
  // half may be filled from the sign, so that the last item arrives as -1; the mask brings it back
  // to 0xffffffff.
  const long* items = reinterpret_cast<const long*>(data);
  std::vector<unsigned long> got;
  for (unsigned long i = 0; i < count; ++i)
    got.push_back(static_cast<unsigned long>(items[i]) & 0xffffffff);
  EXPECT_EQ(got, (std::vector<unsigned long>{1, 3, 2, 2, 0x10, 0xffffffff}));

  // The probe shares wmhost's output; once it has started, its SIGHUP handler is in place.
  ASSERT_FALSE(wait_for([&] { return host.out(); }, "started window=", out).empty()) << out;
  // Ends the module by a signal instead of a quit. Without a handler, the default action of SIGHUP
  // would kill the process, and it could not exit with 0.
  write_control(control_fd, "hup");
  ProgramResult result = finish(host);
  EXPECT_EQ(result.exit_status, 0) << "SIGHUP ends the module with status 0";
}

TEST_F(Wmhost, ExitStatusesAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const std::string regular = dir.write("regular", "activate Clock\n");
  const Case cases[] = {
      {{"--", "/bin/false"}, 1, ""},
      {{"--", "/nonexistent/module"}, 127, "wmhost: cannot run /nonexistent/module"},
      // A bare name is the window manager's module; a name with a slash runs as it stands.
      {{"--", "no-such-module"},
       127,
       std::string("wmhost: cannot run ") + ORVEX_LIBRARY_DIR_SETTING +
           "modules/no-such-module: No such file or directory\n"},
      {{"--", "./no-such-module"}, 127, "wmhost: cannot run ./no-such-module: No such file"},
      {{"-map"}, 2, "wmhost: -map needs a value\nusage: wmhost"},
      {{"-drawinfo", "1,,2", "--", "/bin/true"},
       2,
       "wmhost: -drawinfo: 1,,2 is not a comma-separated list of 32-bit numbers\n"},
      {{"-drawinfo", "0x100000000", "--", "/bin/true"},
       2,
       "wmhost: -drawinfo: 0x100000000 is not a comma-separated list of 32-bit numbers\n"},
      {{"-bogus", "--", "/bin/true"}, 2, "wmhost: unknown option -bogus\n"},
      // A regular file is no control pipe: it would be read on every turn of the loop.
      {{"-control", regular, "--", "/bin/true"}, 1, "wmhost: " + regular + " is not a FIFO\n"},
      {{}, 2, "wmhost: no module given\n"},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{wmhost_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    ProgramResult result = run_program(argv);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
  }
  ProgramResult help = run_program({wmhost_path(), "--help"});
  EXPECT_EQ(help.out.rfind("usage: wmhost [options] -- MODULE [CONFIG]\n", 0), 0u);
}

TEST_F(Wmhost, TheModuleAndItsCommandsGetOnlyTheirOwnDescriptors) {
  // The module is a script whose command lists the descriptors it was started with.
  const std::string listing = dir.file("descriptors");
  // /proc/self is the process that looks, here ls. What it lists has passed from wmhost through
  // the shell to a command of the module.
  const std::string module =
      dir.write("module.sh", "#!/bin/sh\nls -l /proc/self/fd/ > " + listing + "\n");
  // wmhost starts the script as a program, which needs the execute bit.
  ASSERT_EQ(chmod(module.c_str(), 0755), 0);
  // The script ends by itself, so no quit is sent. The log and the control pipe are both given, so
  // that wmhost has them open while the module runs.
  ProgramResult result = run_program(
      {wmhost_path(), "-map", map_path, "-log", log_path, "-control", control_path, "--", module});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string fds = read_file(listing);
  // The module's two pipe ends reach the command; the log and the control pipe do not.
  EXPECT_NE(fds.find("pipe:"), std::string::npos) << fds;
  // The listing also names its own file, the standard output of ls, but that path contains neither
  // of the two searched for.
  EXPECT_EQ(fds.find(log_path), std::string::npos) << fds;
  EXPECT_EQ(fds.find(control_path), std::string::npos) << fds;
}

TEST_F(Wmhost, PaletteFromTheColourMap) {
  using namespace std::string_literals;
  // Samples are scaled from the map's maximum to 8 bits. With maximum 7, the second pixel 8,0,9 is
  // taken as 7,0,7 and shows as 0xff00ff; with maximum 15, the pixel 15,15,0 shows as 0xffff00.
  // The reply length is 8 for each pixel, so 24 for three, and -1 when the map is refused.
  struct Case {
    const char* name;
    std::string map;
    const char* palette;       // what the module was told: the reply length
    unsigned long icon_pixel;  // palette entry 1 on the 24-bit screen
    // What wmhost's message says after the path of the map. Empty means that the map is accepted,
    // standard error stays empty and the icon's pixel is checked.
    const char* err;
  } cases[] = {
      {"plain", "P3\n2 1 15\n0 0 0\n15 15 0\n", "palette=16", 0xffff00, ""},
      // The map is read as iconbake reads it: a header comment is refused, a sample above the
      // maximum is taken as the maximum.
      {"plain with a comment", "P3\n# two colours\n2 1 15\n0 0 0\n15 15 0\n", "palette=-1", 0,
       " is not a PPM picture\n"},
      {"raw", ppm_p6(1, 3, 255, {0x10, 0x20, 0x30, 0x00, 0x80, 0xff, 0x01, 0x02, 0x03}),
       "palette=24", 0x0080ff, ""},
      {"raw, two bytes a sample", ppm_p6(2, 1, 65535, {0, 0, 0, 65535, 0, 0}), "palette=16",
       0xff0000, ""},
      {"data ends early", "P3\n2 1\n255\n0 0 0 255\n", "palette=-1", 0,
       ": PPM data ends early or is out of range\n"},
      {"sample above the maximum", ppm_p3(2, 1, 7, {0, 0, 0, 8, 0, 9}), "palette=16", 0xff00ff, ""},
      {"bad sample", "P3 2 1 7 0 0 0 x 0 7\n", "palette=-1", 0,
       ": PPM data ends early or is out of range\n"},
      {"too many pixels", "P6 65536 2 255\n", "palette=-1", 0, ": bad PPM header\n"},
      {"grey map", "P5 1 1 255\n\x01", "palette=-1", 0, " is not a PPM picture\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row can use the same file name, because the wmhost of the row before has already
    // ended.
    std::string map = dir.write("case.map", c.map);
    ChildProcess host({wmhost_path(), "-map", map, "-control", control_path, "--",
                       build_path("tests/tools/tiny_module"), "Lone"});
    std::string out;
    auto mapped = wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+)", out);
    ASSERT_FALSE(mapped.empty()) << out << host.err();
    // A refused map leaves no palette entry to compare, yet the icon is still mapped and wmhost
    // still ends with status 0.
    if (*c.err == '\0') {
      XSync(display, False);
      EXPECT_EQ(read_pixel(display, std::stoul(mapped[1].str(), nullptr, 16), 16, 12),
                c.icon_pixel);
    }
    write_control(control_fd, "quit");
    ProgramResult result = finish(host);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.out.find(c.palette), std::string::npos) << result.out;
    EXPECT_EQ(result.err, *c.err ? "wmhost: " + map + c.err : "");
  }
}

// A map not found as named is looked for in the library directory too, and the message says so.
TEST_F(Wmhost, AMissingColourMapSaysWhereItWasLookedFor) {
  const std::string library = ORVEX_LIBRARY_DIR_SETTING;
  ProgramOptions in_dir;
  in_dir.working_dir = dir.path().string();
  ChildProcess host({wmhost_path(), "-map", "nosuch.map", "-control", control_path, "--",
                     build_path("tests/tools/tiny_module"), "Lone"},
                    {}, in_dir);
  std::string out;
  ASSERT_FALSE(wait_for([&] { return host.out(); }, "mapped window=", out).empty()) << host.err();
  write_control(control_fd, "quit");
  ProgramResult result = finish(host);
  EXPECT_NE(result.out.find("palette=-1"), std::string::npos) << result.out;
  EXPECT_EQ(result.err,
            "wmhost: nosuch.map: No such file or directory (looked for in the working folder and "
            "in " +
                library + ")\n");
}

// The desktop: the root window and the icons' background in the background pen (pen 7 of the
// published draw info, or the default "#aaaaaa"), the label in the text pen (pen 2).
TEST_F(Wmhost, DesktopIsDrawnWithThePensOfTheDrawInfo) {
  // In these lists two numbers come before the pens, so pen 0 is the third number, pen 2 the fifth
  // and pen 7 the tenth. The list 2,3,0x10,0x20,0x302010 stops at pen 2: the label takes 0x302010,
  // while the background falls back to 0xaaaaaa.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    unsigned long background;
    unsigned long text;
  } cases[] = {
      {"default pens", {}, 0xaaaaaa, 0x000000},
      {"published pens",
       {"-drawinfo", "2,8,0x10,0x20,0x302010,0x40,0x50,0x60,0x70,0x123456"},
       0x123456,
       0x302010},
      {"too few pens for pen 7", {"-drawinfo", "2,3,0x10,0x20,0x302010"}, 0xaaaaaa, 0x302010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{wmhost_path(), "-map", map_path, "-control", control_path};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The check of pixel (0, 0) needs an icon window wider than the 32 pixels of the pixmap, which
    // this wide label provides.
    argv.insert(argv.end(), {"--", build_path("tests/tools/tiny_module"), "WWWWWWWW"});
    ChildProcess host(argv);
    std::string out;
    auto mapped = wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+)", out);
    ASSERT_FALSE(mapped.empty()) << out << host.err();
    Window icon_window = std::stoul(mapped[1].str(), nullptr, 16);
    XSync(display, False);
    Window root = DefaultRootWindow(display);
    // A point far from the top left, so the root itself is read and not the icon.
    EXPECT_EQ(read_pixel(display, root, 1000, 700), c.background);
    DrawableSize size = drawable_size(display, icon_window);
    // Without rows below the 24 of the pixmap there would be no label, and the loops below would
    // read nothing.
    ASSERT_GT(size.height, 24u);
    // Beside the 32x24 pixmap, above the label: background; the label holds text pixels.
    EXPECT_EQ(read_pixel(display, icon_window, 0, 0), c.background);
    // It is enough that the exact text colour occurs somewhere; the shape of the letters is not
    // checked here.
    std::set<unsigned long> label_pixels;
    for (unsigned y = 24; y < size.height; ++y)
      for (unsigned x = 0; x < size.width; ++x)
        label_pixels.insert(
            read_pixel(display, icon_window, static_cast<int>(x), static_cast<int>(y)));
    EXPECT_TRUE(label_pixels.count(c.text)) << "no text pixel in the label";
    write_control(control_fd, "quit");
    ProgramResult result = finish(host);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

// The ink of a rectangle of a drawable: one string per row, '#' where the pixel is not the
// background, cut to the rows and columns that hold ink.
std::vector<std::string> ink(Display* display, Drawable drawable, int x0, int y0, int width,
                             int height, unsigned long background) {
  // Empty rows are dropped at both ends only; a blank row between inked ones stays, as it is part
  // of the shape. A rectangle without ink gives an empty result.
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + height; ++y) {
    std::string row;
    for (int x = x0; x < x0 + width; ++x)
      row += read_pixel(display, drawable, x, y) == background ? '.' : '#';
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().find('#') == std::string::npos) rows.pop_back();
  while (!rows.empty() && rows.front().find('#') == std::string::npos) rows.erase(rows.begin());
  // The common column range of all rows, with right one past the last inked column. For "..#.",
  // "....", ".##." left is 1 and right is 3, which leaves ".#", "..", "##".
  std::size_t left = std::string::npos, right = 0;
  for (const auto& row : rows) {
    std::size_t first = row.find('#');
    if (first == std::string::npos) continue;
    left = std::min(left, first);
    right = std::max(right, row.rfind('#') + 1);
  }
  // If any row is left, at least one holds ink, so left is a real column here and substr cannot
  // throw.
  for (auto& row : rows) row = row.substr(left, right - left);
  return rows;
}

// The same text drawn by the test with the Latin-1 font of the default font set.
std::vector<std::string> latin1_ink(Display* display, const std::string& latin1) {
  XFontStruct* font =
      XLoadQueryFont(display, "-b&h-lucida-medium-r-normal-sans-12-*-*-*-*-*-iso8859-1");
  // An empty result tells the caller that the font is missing.
  if (!font) return {};
  Window root = DefaultRootWindow(display);
  Pixmap pixmap = XCreatePixmap(display, root, 100, 30, 24);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  // A new pixmap has undefined contents, so it is filled first, with the default background that
  // the icon's label has too.
  XSetForeground(display, gc, 0xaaaaaa);
  XFillRectangle(display, pixmap, gc, 0, 0, 100, 30);
  XSetForeground(display, gc, 0x000000);
  XSetFont(display, gc, font->fid);
  // XDrawString takes each byte as one glyph. The position does not matter, because ink cuts the
  // margins off, as long as the text fits into the 100x30 pixels.
  XDrawString(display, pixmap, gc, 4, 20, latin1.data(), static_cast<int>(latin1.size()));
  std::vector<std::string> rows = ink(display, pixmap, 0, 0, 100, 30, 0xaaaaaa);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XFreeFont(display, font);
  return rows;
}

TEST_F(Wmhost, LabelsAreUtf8) {
  // A UTF-8 label shows as its Latin-1 spelling would, not as the glyphs of its bytes.
  ChildProcess host({wmhost_path(), "-map", map_path, "-control", control_path, "--",
                     build_path("tests/tools/tiny_module"), "Ros\xc3\xa9"});
  std::string out;
  auto mapped = wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+)", out);
  ASSERT_FALSE(mapped.empty()) << out << host.err();
  Window icon_window = std::stoul(mapped[1].str(), nullptr, 16);
  XSync(display, False);
  DrawableSize size = drawable_size(display, icon_window);
  // Starts at row 24, below the pixmap, so that only the label is compared.
  std::vector<std::string> label = ink(display, icon_window, 0, 24, static_cast<int>(size.width),
                                       static_cast<int>(size.height) - 24, 0xaaaaaa);
  // The bytes c3 a9 are the UTF-8 form of the character that Latin-1 writes as the single byte e9.
  std::vector<std::string> wanted = latin1_ink(display, "Ros\xe9");
  ASSERT_FALSE(wanted.empty()) << "the Latin-1 font is missing";
  // If both spellings drew the same picture, the comparison below would pass for an undecoded
  // label as well.
  ASSERT_NE(latin1_ink(display, "Ros\xc3\xa9"), wanted) << "the fixture tells nothing apart";
  // Joins the rows with line ends, so that a failure prints the two labels as pictures.
  auto show = [](const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
  };
  EXPECT_EQ(show(label), show(wanted));
  write_control(control_fd, "quit");
  EXPECT_EQ(finish(host).exit_status, 0);
}

// Position of the inner top left corner on the root window, and the size without the border.
struct Geometry {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// XGetGeometry gives a position relative to the parent. Translating the window's own (0, 0)
// replaces it with root coordinates inside the border, so a window put at 500 with a border of 1
// is reported at 501.
Geometry geometry_of(Display* display, Window window) {
  Geometry g;
  Window root, child;
  unsigned border, depth;
  XGetGeometry(display, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
  XTranslateCoordinates(display, window, root, 0, 0, &g.x, &g.y, &child);
  return g;
}

// wmhost is the window manager: windows that others map are placed right of the icons, in a
// cascade; a position the user asked for is kept; configure requests are carried out.
TEST_F(Wmhost, PlacesNewWindowsBesideTheIconsAndHonoursConfigureRequests) {
  ChildProcess host({wmhost_path(), "-map", map_path, "-control", control_path, "--",
                     build_path("tests/tools/tiny_module"), "Icon"});
  std::string out;
  auto mapped = wait_for([&] { return host.out(); }, "mapped window=(0x[0-9a-f]+)", out);
  ASSERT_FALSE(mapped.empty()) << out << host.err();
  Geometry icon = geometry_of(display, std::stoul(mapped[1].str(), nullptr, 16));

  auto open_window = [&](int x, int y, bool user_position) {
    Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 200, 150, 1, 0, 0xffffff);
    // USPosition is the hint by which a client says that the user chose the position.
    if (user_position) {
      XSizeHints hints{};
      hints.flags = USPosition;
      hints.x = x;
      hints.y = y;
      XSetWMNormalHints(display, window, &hints);
    }
    XMapWindow(display, window);
    // Waits for the X server only. wmhost handles the map request in its own time, which is why
    // the callers wait for its output.
    XSync(display, False);
    return window;
  };
  auto placed_count = [&](std::size_t n) {
    // Matches once at least n placed lines are complete. The class [\s\S] also takes line ends, so
    // other output may stand between them.
    return wait_for(
        [&] { return host.out(); },
        "(placed window=0x[0-9a-f]+ x=-?[0-9]+ y=-?[0-9]+\n[\\s\\S]*){" + std::to_string(n) + "}",
        out);
  };
  Window first = open_window(0, 0, false);
  ASSERT_FALSE(placed_count(1).empty()) << out << host.err();
  Window second = open_window(0, 0, false);
  ASSERT_FALSE(placed_count(2).empty()) << out << host.err();
  // No placed line is expected for this window, so there is nothing to wait for. The third such
  // line belongs to the window after it, whose map request comes later.
  Window kept = open_window(500, 400, true);
  Window last = open_window(0, 0, false);
  ASSERT_FALSE(placed_count(3).empty()) << out << host.err();

  XWindowAttributes attributes;
  for (Window w : {first, second, kept, last}) {
    ASSERT_TRUE(XGetWindowAttributes(display, w, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable) << "window 0x" << std::hex << w;
  }
  Geometry one = geometry_of(display, first);
  Geometry two = geometry_of(display, second);
  // one.x lies inside the border of 1, so one.x - 1 is the outer left edge, which may touch the
  // icon's right edge but not cross it.
  EXPECT_GE(one.x - 1, icon.x + static_cast<int>(icon.width)) << "covers the icon";
  EXPECT_EQ(two.x, one.x + 24);
  EXPECT_EQ(two.y, one.y + 24);
  Geometry user = geometry_of(display, kept);
  EXPECT_EQ(user.x, 500 + 1);  // inside its border of 1
  EXPECT_EQ(user.y, 400 + 1);
  // Two steps of 24 and not three: the window that kept its position uses up no step of the
  // cascade.
  EXPECT_EQ(geometry_of(display, last).x, one.x + 48);
  char kept_id[32];
  std::snprintf(kept_id, sizeof kept_id, "0x%lx", kept);
  EXPECT_EQ(out.find(std::string("placed window=") + kept_id), std::string::npos);

  // The server passes this on to wmhost as a configure request instead of carrying it out, so
  // XSync alone does not show the result and the new width is polled for. The border again turns
  // 300 and 250 into 301 and 251.
  XMoveResizeWindow(display, first, 300, 250, 120, 90);
  XSync(display, False);
  Geometry moved;
  poll_until([&] { return (moved = geometry_of(display, first)).width == 120; });
  EXPECT_EQ(moved.x, 301);
  EXPECT_EQ(moved.y, 251);
  EXPECT_EQ(moved.width, 120u);
  EXPECT_EQ(moved.height, 90u);

  // A second wmhost on the same display finds the root taken and leaves the windows alone.
  ProgramResult second_host = run_program({wmhost_path(), "-map", map_path, "--", "/bin/true"});
  // X lets one client at a time redirect the requests for the root's children, so the second
  // wmhost cannot get that role. It still runs its module, whose status 0 comes through.
  EXPECT_EQ(second_host.exit_status, 0);
  EXPECT_EQ(second_host.err,
            "wmhost: another window manager runs on this display; it places the windows\n");

  write_control(control_fd, "quit");
  ProgramResult result = finish(host);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

}  // namespace
