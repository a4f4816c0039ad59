// The real runicons binary as the child of a test-side window manager (launcher_host.h), on a
// real Xvfb, with icon files baked by the real iconbake.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/icon/icon_format.h"
#include "support/module/module_protocol.h"
#include "tests/launcher/icon_fixtures.h"
#include "tests/launcher/launcher_host.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

const unsigned long DEFAULT_BACKGROUND = 0xaaaaaa;  // default pen 7 on a 24-bit TrueColor screen

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string runicons_path() { return build_path("launcher/runicons"); }

// Waits for a condition on a file's content, bounded by the timeout.
bool wait_for_file(const std::string& path, const std::function<bool(const std::string&)>& ready,
                   std::chrono::milliseconds timeout = 20s) {
  // A poll may catch the file half written, so the condition has to describe the finished content,
  // not just any content, where that matters.
  return poll_until([&] { return ready(read_file(path)); }, timeout);
}

// Checks that a pixmap exists at width x height and holds expected(x, y) at every pixel.
testing::AssertionResult pixmap_holds(Display* display, std::uint64_t pixmap, unsigned width,
                                      unsigned height,
                                      const std::function<unsigned long(int, int)>& expected) {
  // A request without a pixmap carries 0, which is no drawable, so it is told apart before the
  // server is asked about it.
  if (pixmap == 0) return testing::AssertionFailure() << "pixmap is 0";
  DrawableSize size = drawable_size(display, static_cast<Drawable>(pixmap));
  // The size is compared before the pixels are fetched, which keeps the read inside the pixmap.
  if (size.width != width || size.height != height)
    return testing::AssertionFailure() << "pixmap is " << size.width << "x" << size.height
                                       << ", expected " << width << "x" << height;
  auto pixels = read_pixels(display, static_cast<Drawable>(pixmap), static_cast<int>(width),
                            static_cast<int>(height));
  int wrong = 0;
  std::string first;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      unsigned long want = expected(static_cast<int>(x), static_cast<int>(y));
      // Pixels lie row by row: in a pixmap 6 wide, (2,1) is element 8.
      unsigned long got = pixels[y * width + x];
      // The increment runs for every differing pixel, but only the first one is put into words.
      if (got != want && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%u,%u) is %#lx, expected %#lx", x, y, got, want);
        first = text;
      }
    }
  }
  if (wrong) return testing::AssertionFailure() << wrong << " pixels differ; first " << first;
  return testing::AssertionSuccess();
}

std::string hex(std::uint64_t v) {
  char text[32];
  // The cast makes the argument fit %llx whichever integer type std::uint64_t is on the platform.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Holds what each launcher run needs: an X server with the given screen, the window that stands
// for the module's, a directory of icons and the palette the host answers with. Tests add icons,
// build options from a configuration text, start a LauncherHost and finish with expect_clean_exit.
// The server is declared first and so outlives the other members; the display is closed earlier
// still, in TearDown.
class RuniconsOn : public testing::Test {
 protected:
  explicit RuniconsOn(const XvfbOptions& screen) : server_(screen) {}

  void SetUp() override {
    display_ = server_.open();
    module_window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
    // The launcher is a separate client, so the server must have carried out the creation before
    // the window's number is handed over.
    XSync(display_, False);
    icons_ = (dir_.path() / "icons").string();
    std::filesystem::create_directory(icons_);
    // Gives eight different pixels from 0x203040 over 0x314151 to 0x97a7b7. None equals the
    // default background, so a picture's pixel cannot pass for the space around it.
    for (int i = 0; i < 8; ++i) palette_.push_back(0x203040 + 0x111111u * static_cast<unsigned>(i));
  }

  void TearDown() override { XCloseDisplay(display_); }

  // Bakes an icon into the icon directory under name.
  void add_icon(const std::string& name, const IndexPicture& normal,
                const IndexPicture* selected = nullptr, const std::string& tail = "") {
    // The tail lands directly behind the baked planar icon; the tests use it to append a chunk
    // container with colour images.
    std::string bytes = bake_icon(dir_, test_colour_map(), normal, selected) + tail;
    write_file(icons_ + "/" + name, bytes);
  }

  LauncherHostOptions options(const std::string& config) const {
    LauncherHostOptions o;
    // These follow the two descriptors on the command line, the window first and then the whole
    // configuration as a single argument.
    o.trailing_args = {hex(module_window_), config};
    o.icon_dirs = {icons_};
    o.palette = palette_;
    o.process.env = {{"DISPLAY", server_.display_name()}};
    return o;
  }

  // The pixel a planar icon index is drawn with.
  std::function<unsigned long(int, int)> planar(const IndexPicture& p) const {
    // The picture is copied into the function, but the palette is read through the fixture at each
    // call, so a test that changes palette_ gets the changed pixels.
    return [this, p](int x, int y) { return palette_[p.at(x, y)]; };
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // Closing the pipes is what makes the launcher end, so events have to be sent before this.
  // Standard error must be empty: a single complaint about an icon or a line fails the test.
  void expect_clean_exit(LauncherHost& host) {
    host.close_pipes();
    auto result = host.wait();
    // ASSERT leaves only this function; the calling test goes on after it.
    ASSERT_TRUE(result) << "runicons did not end";
    EXPECT_EQ(result->exit_status, 0) << result->err;
    EXPECT_EQ(result->signal, 0);
    EXPECT_EQ(result->err, "");
  }

  XvfbServer server_;
  Display* display_ = nullptr;
  Window module_window_ = 0;
  TempDir dir_;
  std::string icons_;
  std::vector<std::uint64_t> palette_;
};

// A 24-bit TrueColor screen, where a colour's pixel value is its RGB.
class Runicons : public RuniconsOn {
 protected:
  Runicons() : RuniconsOn(XvfbOptions{}) {}
};

std::vector<std::uint64_t> windows_of(const std::vector<HostCommand>& commands) {
  std::vector<std::uint64_t> windows;
  for (const auto& c : commands) windows.push_back(c.window);
  return windows;
}

TEST_F(Runicons, StartsUpInOrderAndPutsEveryIconOnTheDesktop) {
  const IndexPicture clock = pattern_picture(6, 5, 8, 1, 2, 0);
  const IndexPicture two = pattern_picture(7, 4, 8, 3, 1, 5);
  const IndexPicture two_selected = pattern_picture(3, 2, 8, 1, 1, 2);
  add_icon("clock.info", clock);
  add_icon("two.info", two, &two_selected);

  // The two pictures differ in size as well as pattern, so swapped icons would show up at once.
  LauncherHost host(options("(Clock) (clock.info) (xclock)\n(Two) (two.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();

  const std::uint64_t mw = module_window_;
  EXPECT_EQ(host.codes(), (std::vector<std::int32_t>{CMD_GREETING, CMD_QUERY_ICON_DIR, CMD_REGISTER,
                                                     CMD_QUERY_ICON_PALETTE, CMD_ADD_APP_ICON,
                                                     CMD_ADD_APP_ICON}));
  // The greeting and the directory query come before registration and carry window 0; from the
  // registration on, each command names the module's window.
  EXPECT_EQ(windows_of(host.commands()), (std::vector<std::uint64_t>{0, 0, mw, mw, mw, mw}));
  EXPECT_EQ(host.commands()[2].payload, std::vector<unsigned char>(8, 0));  // registration value 0
  EXPECT_TRUE(host.commands()[3].payload.empty());
  // The label follows the fixed fields without a terminator: 5 bytes for "Clock" and 3 for "Two".
  EXPECT_EQ(host.commands()[4].payload.size(), APP_ICON_FIXED_SIZE + 5);
  EXPECT_EQ(host.commands()[5].payload.size(), APP_ICON_FIXED_SIZE + 3);

  const auto& icons = host.app_icons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].label, "Clock");
  EXPECT_EQ(icons[1].label, "Two");
  for (const auto& icon : icons) {
    EXPECT_EQ(icon.pos_x, APP_ICON_DEFAULT_POSITION);
    EXPECT_EQ(icon.pos_y, APP_ICON_DEFAULT_POSITION);
    EXPECT_EQ(icon.extra, 0u);
  }
  EXPECT_EQ(icons[0].select_pixmap, 0u) << "an icon without a second image";
  EXPECT_TRUE(pixmap_holds(display_, icons[0].pixmap, 6, 5, planar(clock)));
  EXPECT_TRUE(pixmap_holds(display_, icons[1].pixmap, 7, 4, planar(two)));
  // The selected image is smaller than the box: the box's background pen shows around it.
  EXPECT_TRUE(pixmap_holds(display_, icons[1].select_pixmap, 7, 4, [&](int x, int y) {
    return x < 3 && y < 2 ? palette_[two_selected.at(x, y)] : DEFAULT_BACKGROUND;
  }));
  expect_clean_exit(host);
}

TEST_F(Runicons, ColourImagesGetTheirOwnColoursAndTheFaceSize) {
  // The planar picture is 6x5 and the colour images are 5x3, so the pixmap's size alone tells
  // which of them was drawn.
  const IndexPicture planar_look = pattern_picture(6, 5, 8, 1, 2, 0);
  ChunkImage normal{pattern_picture(5, 3, 4, 1, 1, 0),
                    {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}, {255, 254, 253}}};
  ChunkImage selected{pattern_picture(5, 3, 3, 2, 1, 1), {{90, 0, 9}, {0, 90, 9}, {7, 7, 7}}};
  add_icon("colour.info", planar_look, nullptr, chunk_container(5, 3, {normal, selected}));

  LauncherHost host(options("(Colour) (colour.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
  const HostAppIcon& icon = host.app_icons()[0];
  auto own_colours = [](const ChunkImage& image) {
    return [image](int x, int y) {
      Rgb c = image.palette[image.picture.at(x, y)];
      // On this screen the pixel is the packed RGB value: {200, 100, 0} becomes 0xc86400.
      return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | c.b;
    };
  };
  EXPECT_TRUE(pixmap_holds(display_, icon.pixmap, 5, 3, own_colours(normal)));
  EXPECT_TRUE(pixmap_holds(display_, icon.select_pixmap, 5, 3, own_colours(selected)));
  expect_clean_exit(host);
}

// The pens the module window's property lists and the background pixel expected around a selected
// image smaller than its box.
struct PenCase {
  const char* name;
  std::vector<long> pens;
  unsigned long background;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }

class RuniconsPens : public Runicons, public testing::WithParamInterface<PenCase> {};

TEST_P(RuniconsPens, RendersOnTheBackgroundPen) {
  const PenCase& c = GetParam();
  // The fourth item is the number of pens that follow, so it has to agree with what the next
  // statement appends.
  std::vector<long> items = {1, 3, 2, static_cast<long>(c.pens.size())};
  items.insert(items.end(), c.pens.begin(), c.pens.end());
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, which is why the
  // items are long and not a 32-bit type.
  XChangeProperty(display_, module_window_, atom("ORVEX_DRAWINFO"), atom("DRAWINFO"), 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
  // The property must be on the server before the launcher starts and reads it.
  XSync(display_, False);
  const IndexPicture normal = pattern_picture(4, 4, 8, 1, 1, 0);
  // One pixel in a 4x4 box leaves 15 pixels of background to compare.
  const IndexPicture selected = pattern_picture(1, 1, 8, 0, 0, 6);
  add_icon("pens.info", normal, &selected);

  LauncherHost host(options("(P) (pens.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
  EXPECT_TRUE(pixmap_holds(display_, host.app_icons()[0].select_pixmap, 4, 4, [&](int x, int y) {
    // The single pixel has index 6 and so shows 0x8696a6, which is none of the backgrounds in the
    // cases.
    return x == 0 && y == 0 ? palette_[6] : c.background;
  }));
  expect_clean_exit(host);
}

// Pens count from 0, so pen 7 is the eighth entry. Seven pens end at pen 6, which makes that case
// the boundary of the fallback.
const PenCase PEN_CASES[] = {
    {"eight_pens_use_pen_7", {1, 2, 3, 4, 5, 6, 7, 0x123456}, 0x123456},
    {"twelve_pens_use_pen_7", {1, 2, 3, 4, 5, 6, 7, 0x654321, 9, 10, 11, 12}, 0x654321},
    // Without a pen 7 the launcher allocates the default pen 7 colour itself.
    {"three_pens_fall_back", {0x111111, 0x222222, 0x333333}, DEFAULT_BACKGROUND},
    {"seven_pens_fall_back", {1, 2, 3, 4, 5, 6, 7}, DEFAULT_BACKGROUND},
};

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(DrawInfo, RuniconsPens, testing::ValuesIn(PEN_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Runicons, ActivationRunsTheCommandOfThatIconOnly) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string log = dir_.file("log");
  LauncherHost host(options("(A) (clock.info) (echo A >> " + log +
                            "; true)\n"
                            "(B) (clock.info) (echo B >> " +
                            log + "; true)"));
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();
  const Window a = static_cast<Window>(host.app_icons()[0].window);
  const Window b = static_cast<Window>(host.app_icons()[1].window);
  const Atom activation = atom("ORVEX_APPICONMSG");
  // Commands run in the background: each activation's write is awaited before the next event,
  // so that the log shows exactly which activations ran a command, in order.
  auto log_is = [&](const std::string& want) {
    return wait_for_file(log, [&](const std::string& s) { return s == want; });
  };

  // The first activation carries an event word of 0x1234 and the next one 0. Both have to run the
  // command, so the word makes no difference.
  host.send_event(client_message(display_, a, activation), 0x1234);
  ASSERT_TRUE(log_is("A\n")) << read_file(log);
  host.send_event(client_message(display_, a, activation));
  ASSERT_TRUE(log_is("A\nA\n")) << read_file(log);
  // Ignored: another message type, a window without an entry, other event types that carry
  // the same bytes as an activation.
  host.send_event(client_message(display_, a, atom("WM_PROTOCOLS")));
  // The host numbers its windows from 0x7a0001 and has given out two, so 0x7affff belongs to no
  // entry.
  host.send_event(client_message(display_, 0x7affff, activation));
  for (int type : {KeyPress, ButtonPress, PropertyNotify, SelectionNotify, MapRequest}) {
    XEvent other = client_message(display_, a, activation);
    // Only the type is overwritten. The window, the message type and the format stay those of an
    // activation, so a launcher that failed to look at the event type would run A again.
    other.type = type;
    host.send_event(other);
  }
  // Events arrive in the order they were sent, so B in the log shows that the launcher has read
  // past the ignored ones.
  host.send_event(client_message(display_, b, activation));

  ASSERT_TRUE(wait_for_file(log, [](const std::string& s) {
    return s.find('B') != std::string::npos;
  })) << read_file(log);
  // The wait above is content with a B anywhere; this comparison also catches an additional A.
  EXPECT_EQ(read_file(log), "A\nA\nB\n");
  expect_clean_exit(host);
  EXPECT_EQ(host.app_icons().size(), 2u) << "no further commands after start-up";
}

TEST_F(Runicons, CommandsEndingInABackgroundSignASemicolonOrACommentRunInTheBackground) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string log = dir_.file("log"), mark = dir_.file("mark"), fifo = dir_.file("fifo");
  // Opening a FIFO for reading blocks until a writer opens it, which keeps the third command
  // waiting as long as the test wants.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The comment command waits for a writer on the FIFO; run in the foreground it would hold up
  // the launcher, and the last command would never run.
  LauncherHost host(options("(amp) (clock.info) (echo amp >> " + log +
                            " &)\n(semi) (clock.info) (echo semi >> " + log +
                            ";)\n(comment) (clock.info) (cat " + fifo + " >> " + log +
                            " # waits)\n(mark) (clock.info) (echo mark > " + mark + ")"));
  ASSERT_TRUE(host.serve_app_icons(4)) << host.child().err();
  const Atom activation = atom("ORVEX_APPICONMSG");
  // The mark command is activated last, so it runs only if none of the three before it held up the
  // launcher.
  for (const auto& icon : host.app_icons())
    host.send_event(client_message(display_, static_cast<Window>(icon.window), activation));

  ASSERT_TRUE(wait_for_file(mark, [](const std::string& s) { return s == "mark\n"; }));
  // The two commands run side by side and may write in either order, so each text is looked for on
  // its own.
  ASSERT_TRUE(wait_for_file(log, [](const std::string& s) {
    return s.find("amp\n") != std::string::npos && s.find("semi\n") != std::string::npos;
  })) << read_file(log);
  // The comment command is there, waiting on the FIFO: a writer finds its reader.
  int writer = -1;
  // A non-blocking open for writing fails as long as no process has the FIFO open for reading.
  // Success therefore proves that cat is there; until then the poll tries again.
  poll_until([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
  ASSERT_GE(writer, 0) << "the command with a comment never ran";
  ASSERT_EQ(write(writer, "fifo\n", 5), 5);
  // Closing the only writer gives cat its end of input, so it ends and is not left behind.
  close(writer);
  EXPECT_TRUE(wait_for_file(log, [](const std::string& s) {
    return s.find("fifo\n") != std::string::npos;
  })) << read_file(log);
  expect_clean_exit(host);
}

TEST_F(Runicons, CommandsBeginningWithADashOrAPlusRunAsCommandsNotAsShellOptions) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string bin = dir_.file("bin"), log = dir_.file("log");
  std::filesystem::create_directory(bin);
  // Each script logs its own name and its arguments, so the log shows both that the right program
  // ran and that "one" or "two" reached it.
  for (const char* name : {"-dash", "+plus"}) {
    const std::string program = bin + "/" + name;
    write_file(program, std::string("#!/bin/sh\necho ") + name + " \"$@\" >> " + log + "\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }
  // Each command's first word looks like an option: a shell given the bare text where it still
  // accepts options would take -dash or +plus for settings.
  LauncherHostOptions o = options("(d) (clock.info) (-dash one)\n(p) (clock.info) (+plus two)");
  // The test's directory comes first so that the bare names are found; the system directories stay
  // for the ordinary tools.
  o.process.env["PATH"] = bin + ":/usr/bin:/bin";
  LauncherHost host(o);
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();
  const Atom activation = atom("ORVEX_APPICONMSG");
  host.send_event(
      client_message(display_, static_cast<Window>(host.app_icons()[0].window), activation));
  // Waiting for the first line before sending the second activation fixes the order of the two
  // lines in the log.
  ASSERT_TRUE(wait_for_file(log, [](const std::string& s) { return s == "-dash one\n"; }))
      << read_file(log) << host.child().err();
  host.send_event(
      client_message(display_, static_cast<Window>(host.app_icons()[1].window), activation));
  ASSERT_TRUE(
      wait_for_file(log, [](const std::string& s) { return s == "-dash one\n+plus two\n"; }))
      << read_file(log) << host.child().err();
  expect_clean_exit(host);
}

// The descriptors 0 to 2 a command started with, by number, once it has run.
std::map<int, std::string> command_descriptors(const std::string& fds) {
  // The commands write one line per descriptor, its number and the target of its link, so "0
  // /dev/null" becomes targets[0]. Reading stops at the first line that does not begin with a
  // number.
  std::map<int, std::string> targets;
  std::istringstream lines(read_file(fds));
  int fd;
  std::string target;
  while (lines >> fd >> target) targets[fd] = target;
  return targets;
}

TEST_F(Runicons, CommandsGetDevNullForTheDescriptorsTheWindowManagersPipesTookUp) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string input = dir_.file("input");
  write_file(input, "typed\n");
  struct Case {
    const char* name;
    bool pipes_on_standard_descriptors;
    bool input_from_file;
    const char* out;  // what the command's standard output shows
  };
  for (const Case& c : {Case{"pipes on 0 and 1", true, false, "/dev/null"},
                        Case{"a file on 0", false, true, "orvex-out"}}) {
    SCOPED_TRACE(c.name);
    // Each case writes to a file of its own; otherwise the second would find the first one's
    // finished result and not wait for its own.
    const std::string fds = dir_.file(std::string("fds-") + (c.input_from_file ? "file" : "pipes"));
    // find writes its own descriptors into the file without any redirection of the command's.
    LauncherHostOptions o =
        options("(Fds) (clock.info) (find /proc/self/fd/ -mindepth 1 -maxdepth 1 -fprintf " + fds +
                " '%f %l\\n')");
    o.pipes_on_standard_descriptors = c.pipes_on_standard_descriptors;
    // The wrapper stands before the launcher's command line, so "$0" is the launcher and "$@" its
    // arguments. The redirection puts the file on descriptor 0, and exec leaves no shell in
    // between.
    if (c.input_from_file) o.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + input};
    LauncherHost host(o);
    ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
    host.send_event(client_message(display_, static_cast<Window>(host.app_icons()[0].window),
                                   atom("ORVEX_APPICONMSG")));
    // The file appears before find has written all of it, so the wait goes on until descriptors 0,
    // 1 and 2 are all listed.
    ASSERT_TRUE(wait_for_file(fds, [&](const std::string&) {
      auto targets = command_descriptors(fds);
      return targets.count(0) && targets.count(1) && targets.count(2);
    })) << read_file(fds);
    auto targets = command_descriptors(fds);
    // Standard input is /dev/null as for any background command of the shell; standard output
    // is /dev/null where the launcher's was a pipe, else the launcher's own; standard error is
    // the launcher's own, which the command shares.
    EXPECT_EQ(targets[0], "/dev/null") << read_file(fds);
    // Only a part of the target is compared, since "orvex-out" is a piece of a file name and not a
    // whole path.
    EXPECT_NE(targets[1].find(c.out), std::string::npos) << read_file(fds);
    EXPECT_NE(targets[2].find("orvex-err"), std::string::npos) << read_file(fds);
    // This covers the entire listing, so a pipe left open on a higher descriptor fails the test as
    // well.
    EXPECT_EQ(read_file(fds).find("pipe:"), std::string::npos) << read_file(fds);
    expect_clean_exit(host);
  }
}

TEST_F(Runicons, CommandsRunInTheBackgroundWithoutTheLaunchersDescriptors) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string done = dir_.file("done"), log = dir_.file("log"), fds = dir_.file("fds");
  // Three commands: one that blocks on the FIFO, one that leaves a mark and one that lists its own
  // descriptors. The blocking one comes first, so the other two show that the launcher did not
  // wait for it.
  LauncherHost host(options("(Wait) (clock.info) (cat " + fifo + " > " + done +
                            ")\n"
                            "(Mark) (clock.info) (echo M >> " +
                            log +
                            "; true)\n"
                            "(Fds) (clock.info) (ls -l /proc/self/fd > " +
                            fds + "; true)"));
  ASSERT_TRUE(host.serve_app_icons(3)) << host.child().err();
  const Atom activation = atom("ORVEX_APPICONMSG");
  for (const auto& icon : host.app_icons())
    host.send_event(client_message(display_, static_cast<Window>(icon.window), activation));

  // The first command blocks on the FIFO; the launcher goes on all the same.
  ASSERT_TRUE(wait_for_file(log, [](const std::string& s) { return s == "M\n"; }));
  ASSERT_TRUE(wait_for_file(
      fds, [](const std::string& s) { return s.find("/dev/null") != std::string::npos; }));
  const std::string listing = read_file(fds);
  // A pipe in the listing would be one of the window manager's, a socket the connection to the X
  // server; a command must inherit neither.
  EXPECT_EQ(listing.find("pipe:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;

  int writer = -1;
  // Opening succeeds only once cat has the FIFO open for reading, so this also shows that the
  // first command is still waiting.
  poll_until([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
  ASSERT_GE(writer, 0) << "the blocked command never opened its FIFO";
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
  // The text comes through only now, which proves the blocked command was alive all along and
  // could finish.
  EXPECT_TRUE(wait_for_file(done, [](const std::string& s) { return s == "go\n"; }));
  expect_clean_exit(host);
}

TEST_F(Runicons, ReportsMalformedLinesWithTheirNumbersAndGoesOn) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  LauncherHost host(
      options("# icons\n(a)\n(ok) (clock.info) (true)\n(b\n"
              "x (a) (b) (c)\n(j) (clock.info) (true) junk\r\n\n"));
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();
  EXPECT_EQ(host.app_icons()[0].label, "ok");
  EXPECT_EQ(host.app_icons()[1].label, "j");
  // The pipes are closed by hand because expect_clean_exit would object to the messages expected
  // on standard error.
  host.close_pipes();
  auto result = host.wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 0);
  // Messages begin with the path the launcher was started by, not with its bare name.
  const std::string p = runicons_path();
  EXPECT_EQ(result->err, p + ": missing '(' on line 2\n" + p + ": missing ')' on line 4\n" + p +
                             ": missing '(' on line 5\n" + p + ": junk at end of line 6\n");
}

TEST_F(Runicons, FallsBackToTheDefaultToolIcon) {
  // The three pictures are 3x3, 2x3 and 4x1, so the size of a pixmap already tells which file it
  // came from.
  const IndexPicture tool = pattern_picture(3, 3, 8, 1, 3, 1);
  const IndexPicture dot = pattern_picture(2, 3, 8, 2, 1, 4);
  const IndexPicture nested = pattern_picture(4, 1, 8, 1, 0, 3);
  add_icon("def_tool.info", tool);
  add_icon(".info", dot);  // what the name "clock" resolves to once five characters are dropped
  std::filesystem::create_directory(icons_ + "/sub");
  add_icon("sub/n.info", nested);
  write_file(icons_ + "/broken.info", "not an icon");

  LauncherHost host(
      options("(missing) (missing.info) (true)\n(empty) () (true)\n"
              "(clock) (clock) (true)\n(nested) (sub/n.info) (true)\n"
              "(broken) (broken.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(5)) << host.child().err();
  const auto& icons = host.app_icons();
  EXPECT_TRUE(pixmap_holds(display_, icons[0].pixmap, 3, 3, planar(tool)));
  EXPECT_TRUE(pixmap_holds(display_, icons[1].pixmap, 3, 3, planar(tool)));
  EXPECT_TRUE(pixmap_holds(display_, icons[2].pixmap, 2, 3, planar(dot)));
  EXPECT_TRUE(pixmap_holds(display_, icons[3].pixmap, 4, 1, planar(nested)));
  // A file that exists but does not parse as an icon is treated like a missing one.
  EXPECT_TRUE(pixmap_holds(display_, icons[4].pixmap, 3, 3, planar(tool)));
  expect_clean_exit(host);
}

TEST_F(Runicons, IconThatIsNoRegularFileFallsBackWithoutWaiting) {
  const IndexPicture tool = pattern_picture(3, 3, 8, 1, 3, 1);
  add_icon("def_tool.info", tool);
  // A FIFO nobody writes to would block an ordinary open for good.
  ASSERT_EQ(mkfifo((icons_ + "/fifo.info").c_str(), 0600), 0);
  // Reading this device never comes to an end, so an attempt to load the whole of it would not
  // return.
  std::filesystem::create_symlink("/dev/zero", icons_ + "/device.info");
  std::filesystem::create_directory(icons_ + "/folder.info");
  LauncherHost host(
      options("(fifo) (fifo.info) (true)\n(device) (device.info) (true)\n"
              "(folder) (folder.info) (true)"));
  // A launcher stuck on one of the three would send no further request and run into this shorter
  // limit.
  ASSERT_TRUE(host.serve_app_icons(3, 10s)) << host.child().err();
  for (const auto& icon : host.app_icons())
    EXPECT_TRUE(pixmap_holds(display_, icon.pixmap, 3, 3, planar(tool))) << icon.label;
  expect_clean_exit(host);
}

TEST_F(Runicons, ShortPathWithoutIconDirectoryFallsBackInsteadOfUnderrunning) {
  const IndexPicture tool = pattern_picture(3, 2, 8, 1, 1, 1);
  add_icon("def_tool.info", tool);
  // "abc" and "a" are shorter than the five characters that get dropped from a name, so cutting
  // blindly would step in front of the text. ".info" is the boundary, with exactly five.
  LauncherHostOptions o = options("(a) (abc) (true)\n(b) (a) (true)\n(c) (.info) (true)");
  // The launcher's own query gets no directory; the default-icon lookup later gets one.
  o.icon_dirs = {std::nullopt, icons_};
  LauncherHost host(o);
  ASSERT_TRUE(host.serve_app_icons(3)) << host.child().err();
  for (const auto& icon : host.app_icons())
    EXPECT_TRUE(pixmap_holds(display_, icon.pixmap, 3, 2, planar(tool))) << icon.label;
  expect_clean_exit(host);
}

TEST_F(Runicons, WithoutAnyIconTellsTheWindowManagerAndEndsWithStatusZero) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  // This directory has no def_tool.info, so the missing icon has nothing to fall back on and the
  // launcher gives up at the second line.
  LauncherHost host(
      options("(ok) (clock.info) (true)\n(bad) (missing.info) (true)\n"
              "(never) (clock.info) (true)"));
  // The launcher ends by itself here, so the host serves until the pipe closes and never closes
  // its own ends first.
  host.serve_to_end();
  auto result = host.wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->err, "");
  // Only the first line made a request: the failed one sent none, and the third was not reached.
  ASSERT_EQ(host.app_icons().size(), 1u);
  const HostCommand& last = host.commands().back();
  EXPECT_EQ(last.code, CMD_MESSAGE);
  EXPECT_EQ(last.window, module_window_);
  // The payload is the text alone; a trailing NUL would make the two strings differ.
  EXPECT_EQ(std::string(last.payload.begin(), last.payload.end()), "Failed to load icon");
}

enum class Ending { close_pipes, sighup };
void PrintTo(Ending e, std::ostream* os) {
  *os << (e == Ending::sighup ? "sighup" : "pipes closed");
}

class RuniconsEnding : public Runicons, public testing::WithParamInterface<Ending> {};

TEST_P(RuniconsEnding, EndsWithStatusZero) {
  add_icon("clock.info", pattern_picture(2, 2, 8, 1, 1, 0));
  LauncherHost host(options("(a) (clock.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(1));
  if (GetParam() == Ending::close_pipes) {
    host.close_pipes();
  } else {
    // The host keeps its pipes open in this case, so the signal alone has to bring about the end.
    host.child().send_signal(SIGHUP);
  }
  auto result = host.wait();
  ASSERT_TRUE(result) << "runicons did not end";
  // A signal number of 0 means the launcher exited by itself. Without a handler SIGHUP would have
  // killed it and would show up here.
  EXPECT_EQ(result->signal, 0);
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->err, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, RuniconsEnding, testing::Values(Ending::close_pipes, Ending::sighup),
                         [](const auto& param_info) {
                           // PrintTo's "pipes closed" would not do here, because a test name may
                           // not contain a space.
                           return std::string(param_info.param == Ending::sighup ? "sighup"
                                                                                 : "pipes_closed");
                         });

// Counted with the program's name, the two descriptors make three arguments and the window a
// fourth. Without the configuration text the launcher greets, asks for nothing more and ends with
// status 0.
TEST_F(Runicons, ThreeOrFourArgumentsGreetAndEnd) {
  for (std::vector<std::string> trailing :
       {std::vector<std::string>{}, std::vector<std::string>{hex(module_window_)}}) {
    LauncherHostOptions o = options("");
    // Replaces both arguments that options() filled in; even an empty configuration would count as
    // a fifth argument.
    o.trailing_args = trailing;
    LauncherHost host(o);
    host.serve_to_end();
    auto result = host.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 0) << trailing.size();
    EXPECT_EQ(result->err, "");
    EXPECT_EQ(host.codes(), std::vector<std::int32_t>{CMD_GREETING}) << trailing.size();
  }
}

// This needs no X server and no host, because the launcher gives up over its descriptors before it
// uses either.
TEST(RuniconsArguments, DescriptorsThatAreNoNumbersOrNotOpenGiveNoConnection) {
  // The pairs are words, a number with a letter behind it, and proper numbers that are expected
  // not to be open in the child.
  for (std::vector<std::string> fds :
       {std::vector<std::string>{"abc", "def"}, std::vector<std::string>{"0", "1x"},
        std::vector<std::string>{"77", "78"}}) {
    ProgramResult result =
        run_program({runicons_path(), fds[0], fds[1], "0x1", "(a) (b) (c)"}, ProgramOptions{});
    EXPECT_EQ(result.exit_status, 1) << fds[0] << " " << fds[1];
    EXPECT_EQ(result.out, "") << fds[0] << " " << fds[1];
    EXPECT_EQ(result.err, runicons_path() + ": cannot establish connection to orvex\n");
  }
}

TEST_F(Runicons, WithoutDisplayReportsTheDisplayNameAndEndsWithStatusOne) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::string shown;
  };
  // The first case names a display that no server is expected to answer on; the second removes the
  // variable, and the message then shows an empty name.
  const Case cases[] = {{{{"DISPLAY", ":9876"}}, {}, ":9876"}, {{}, {"DISPLAY"}, ""}};
  for (const Case& c : cases) {
    LauncherHostOptions o = options("(a) (b) (c)");
    // This replaces the environment from options(), which would lead to the running Xvfb.
    o.process.env = c.env;
    o.process.unset_env = c.unset;
    LauncherHost host(o);
    host.serve_to_end();
    auto result = host.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_EQ(result->err, runicons_path() + ": cannot connect to X server " + c.shown + "\n");
    // The greeting is exchanged before the display is opened, so it is recorded even though the
    // launcher then fails.
    EXPECT_EQ(host.codes(), std::vector<std::int32_t>{CMD_GREETING});
  }
}

// An 8-bit PseudoColor screen: every colour is a cell allocated in the module window's
// colormap, so the expected pixels are the cells the test gets for the same colours.
class RuniconsEightBit : public RuniconsOn {
 protected:
  RuniconsEightBit() : RuniconsOn(eight_bit()) {}

  // Static because it runs to supply the base class's argument, before there is an object to call
  // it on.
  static XvfbOptions eight_bit() {
    XvfbOptions screen;
    screen.depth = 8;
    return screen;
  }

  // Allocating a colour that is already in a shared read-only cell returns that same cell. Called
  // while the launcher holds its colours, this gives the very pixel the launcher drew with.
  unsigned long cell(Rgb c) {
    XColor colour{};
    // Multiplying by 257 spreads 8 bits over 16: 0xaa becomes 0xaaaa and 0xff becomes 0xffff.
    colour.red = static_cast<unsigned short>(c.r * 257);
    colour.green = static_cast<unsigned short>(c.g * 257);
    colour.blue = static_cast<unsigned short>(c.b * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    EXPECT_TRUE(XAllocColor(display_, DefaultColormap(display_, 0), &colour));
    return colour.pixel;
  }
};

TEST_F(RuniconsEightBit, AllocatesColoursInTheModuleWindowsColormap) {
  // Pixels on this screen are cell numbers below 256. Keeping the low byte turns 0x203040 into
  // 0x40 and 0x314151 into 0x51, and the eight stay different from each other.
  for (std::uint64_t& p : palette_) p &= 0xff;
  const IndexPicture normal = pattern_picture(4, 3, 8, 1, 2, 0);
  const IndexPicture selected = pattern_picture(2, 1, 8, 1, 0, 5);
  add_icon("planar.info", normal, &selected);
  ChunkImage colour{pattern_picture(3, 3, 3, 1, 1, 0),
                    {{250, 10, 10}, {10, 250, 10}, {33, 66, 99}}};
  add_icon("colour.info", normal, nullptr, chunk_container(3, 3, {colour}));

  LauncherHost host(options("(P) (planar.info) (true)\n(C) (colour.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();
  const auto& icons = host.app_icons();
  EXPECT_EQ(drawable_size(display_, static_cast<Drawable>(icons[0].pixmap)).depth, 8u);
  // The default background is the same grey as on the deep screen, but here its pixel is whichever
  // cell holds it and has to be asked for.
  const unsigned long background = cell({0xaa, 0xaa, 0xaa});
  EXPECT_TRUE(pixmap_holds(display_, icons[0].select_pixmap, 4, 3, [&](int x, int y) {
    return x < 2 && y < 1 ? palette_[selected.at(x, y)] : background;
  }));
  std::vector<unsigned long> cells;
  for (const Rgb& c : colour.palette) cells.push_back(cell(c));
  EXPECT_TRUE(pixmap_holds(display_, icons[1].pixmap, 3, 3,
                           [&](int x, int y) { return cells[colour.picture.at(x, y)]; }));
  // The container holds a single image, so no selected pixmap is offered.
  EXPECT_EQ(icons[1].select_pixmap, 0u);
  expect_clean_exit(host);
}

TEST_F(RuniconsEightBit, AnIconItsColoursWouldShowWorseIsDrawnFromItsPlanarImages) {
  // The window manager's palette holds the map's 8 colours exactly, so the planar images show
  // the picture exactly; the colormap has so few free cells that the desktop palette gets two
  // colours, far from the picture's eight.
  const std::vector<Rgb> map = test_colour_map();
  // The host's palette now consists of cells that really hold the map's colours, so an index drawn
  // through it looks exactly as it does in the picture.
  for (std::size_t i = 0; i < map.size(); ++i) palette_[i] = cell(map[i]);
  // A second connection takes the cells so that they belong to another client. It has to stay open
  // until the launcher is done, because closing it would give them back.
  Display* other = server_.open();
  std::vector<unsigned long> taken = fill_colormap(other, DefaultColormap(other, 0));
  ASSERT_GT(taken.size(), 6u);
  // Six cells are given back, which is all the launcher finds free for colours that are not in the
  // colormap yet.
  XFreeColors(other, DefaultColormap(other, 0), taken.data(), 6, 0);
  XSync(other, False);
  const IndexPicture picture = pattern_picture(8, 4, 8, 1, 3, 0);
  // The colour image has the same picture and the same map as the planar one, so what decides is
  // only how well each can be shown.
  add_icon("eight.info", picture, nullptr, chunk_container(8, 4, {{picture, map}}));

  LauncherHost host(options("(E) (eight.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
  EXPECT_TRUE(pixmap_holds(display_, host.app_icons()[0].pixmap, 8, 4, planar(picture)));
  expect_clean_exit(host);
  XCloseDisplay(other);
}

TEST_F(RuniconsEightBit, APaletteOfPixelsTheColormapLacksIsNotComparedWith) {
  // The window manager's palette names pixels beyond the 256 cells: reading their colours would
  // draw BadValue and end the module. The icon keeps its colour image.
  ASSERT_GT(palette_[1], 255u);
  const IndexPicture picture = pattern_picture(3, 3, 3, 1, 1, 0);
  ChunkImage colour{picture, {{250, 10, 10}, {10, 250, 10}, {33, 66, 99}}};
  add_icon("colour.info", picture, nullptr, chunk_container(3, 3, {colour}));

  LauncherHost host(options("(C) (colour.info) (true)"));
  ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
  std::vector<unsigned long> cells;
  for (const Rgb& c : colour.palette) cells.push_back(cell(c));
  // Drawing from the planar image would give palette_ pixels instead, so this also shows which
  // image was used.
  EXPECT_TRUE(pixmap_holds(display_, host.app_icons()[0].pixmap, 3, 3,
                           [&](int x, int y) { return cells[picture.at(x, y)]; }));
  expect_clean_exit(host);
}

TEST_F(RuniconsEightBit, RefusedAppIconGivesBackItsPixmapsAndColoursAndRunsNothing) {
  for (std::uint64_t& p : palette_) p &= 0xff;
  const IndexPicture planar_look = pattern_picture(4, 3, 8, 1, 2, 0);
  add_icon("clock.info", planar_look);
  ChunkImage normal{pattern_picture(3, 3, 3, 1, 1, 0),
                    {{250, 10, 10}, {10, 250, 10}, {33, 66, 99}}};
  // The two images share no colour, so keeping either one's colours would change the number of
  // free cells.
  ChunkImage selected{pattern_picture(3, 3, 3, 2, 1, 0), {{1, 2, 250}, {250, 2, 1}, {99, 66, 33}}};
  add_icon("colour.info", planar_look, nullptr, chunk_container(3, 3, {normal, selected}));
  const std::string log = dir_.file("log");
  const std::string ok_line = "(ok) (clock.info) (echo ok >> " + log + "; true)";

  // The cells the launcher holds with the accepted icon alone.
  const int before = free_colour_cells(display_, DefaultColormap(display_, 0));
  int held_by_one = 0;
  {
    // The first run measures how many cells the accepted icon costs by itself. The block ends this
    // launcher before the second one starts, so that their cells are not counted together.
    LauncherHost host(options(ok_line));
    ASSERT_TRUE(host.serve_app_icons(1)) << host.child().err();
    held_by_one = before - free_colour_cells(display_, DefaultColormap(display_, 0));
    expect_clean_exit(host);
  }
  ASSERT_TRUE(poll_until(
      [&] { return free_colour_cells(display_, DefaultColormap(display_, 0)) == before; }));

  // The refused icon comes last: what it gives back must not wait for a later request.
  LauncherHostOptions o =
      options(ok_line + "\n(R) (colour.info) (echo refused >> " + log + "; true)");
  // Refusing by label leaves the icon before it accepted, so what remains held can be compared
  // with the first run.
  o.refused_labels = {"R"};
  LauncherHost host(o);
  ASSERT_TRUE(host.serve_app_icons(2)) << host.child().err();
  // The reference points into the host's list and stays valid because no further icon is served
  // after this.
  const HostAppIcon& refused = host.app_icons()[1];
  // The request must have carried both pixmaps, or their absence later would prove nothing.
  ASSERT_NE(refused.pixmap, 0u);
  ASSERT_NE(refused.select_pixmap, 0u);
  // The launcher frees them only after reading the refusal, so the test polls. A width of 0 is
  // taken to mean that the drawable no longer exists.
  EXPECT_TRUE(poll_until([&] {
    return drawable_size(display_, static_cast<Drawable>(refused.pixmap)).width == 0 &&
           drawable_size(display_, static_cast<Drawable>(refused.select_pixmap)).width == 0;
  })) << "the refused icon's pixmaps were kept";
  // The count must come down to exactly what the accepted icon holds: more means a leak, less
  // means that the accepted icon lost colours it still uses.
  EXPECT_TRUE(poll_until([&] {
    return before - free_colour_cells(display_, DefaultColormap(display_, 0)) == held_by_one;
  })) << "the refused icon's colours were kept";

  // No entry under window 0: its activation runs nothing; the accepted icon's still runs.
  host.send_event(client_message(display_, 0, atom("ORVEX_APPICONMSG")));
  // Sent after the one for window 0, so its output shows that the launcher has already passed that
  // event.
  host.send_event(client_message(display_, static_cast<Window>(host.app_icons()[0].window),
                                 atom("ORVEX_APPICONMSG")));
  ASSERT_TRUE(wait_for_file(log, [](const std::string& s) { return !s.empty(); }));
  // The exact comparison would also reveal the refused icon's command, which writes to the same
  // log.
  EXPECT_EQ(read_file(log), "ok\n");
  expect_clean_exit(host);
}

}  // namespace
