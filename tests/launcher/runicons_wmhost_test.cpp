// runicons as the child of the stand-in window manager wmhost, as a user runs it: on a real
// Xvfb, with icons baked by iconbake (and colour icons by iconfrom), commands read back from
// wmhost's log, activations sent through its control FIFO.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its templates.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "palette/lab_colour.h"
#include "tests/iconfrom/picture_files.h"
#include "tests/launcher/icon_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

// Polls a text source until the pattern shows, bounded by the timeout.
bool wait_for(const std::function<std::string()>& text, const std::string& pattern,
              std::chrono::milliseconds timeout = 20s) {
  // The pattern is compiled once, while `text()` is called again on every poll, so the source must
  // return its current content each time. The search matches anywhere in the text; callers that
  // want the whole content anchor the pattern themselves.
  std::regex re(pattern);
  return poll_until([&] { return std::regex_search(text(), re); }, timeout);
}

// Truncation replaces an earlier file of the same name, and binary mode keeps baked icon bytes
// unchanged. The stream closes on return, so a process started afterwards finds the whole file.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One line of wmhost's command log, split into its key=value fields.
struct LogLine {
  // Values are kept as the log spells them: quoted ones still carry their quotes, which is why a
  // name is compared with "\"Clock\"" and not with Clock.
  std::map<std::string, std::string> fields;
  int code() const { return std::stoi(fields.at("cmd")); }
  // Base 0 lets `stoull` take both 0x-prefixed and decimal values. A missing key makes `at` throw,
  // which fails the test instead of passing as 0.
  std::uint64_t number(const std::string& key) const {
    return std::stoull(fields.at(key), nullptr, 0);
  }
};

// Reads the whole file anew on each call, so it can be polled while wmhost is still appending.
// Lines without a `cmd` field are left out, which is what lets `code()` rely on that field.
std::vector<LogLine> read_log(const std::string& path) {
  std::vector<LogLine> lines;
  std::istringstream in(read_file(path));
  std::string line;
  // The quoted alternative stands first so that a value with blanks stays whole: from name="Icon
  // 7" pos=1,2 it takes "Icon 7" and then 1,2. With the run of non-blanks first, the name would
  // end at "Icon. A backslash inside the quotes takes the next character with it, so an escaped
  // quote does not end the value.
  std::regex field(R"re((\w+)=("(?:[^"\\]|\\.)*"|\S+))re");
  while (std::getline(in, line)) {
    LogLine l;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      l.fields[(*it)[1]] = (*it)[2];
    if (l.fields.count("cmd")) lines.push_back(l);
  }
  return lines;
}

// The lines of the app icons that wmhost made (add app icon with a reply), in order.
std::vector<LogLine> app_icon_lines(const std::string& log) {
  std::vector<LogLine> icons;
  for (const auto& l : read_log(log))
    if (l.code() == 12 && l.fields.count("icon")) icons.push_back(l);
  return icons;
}

// The pixel value on a 24-bit screen with red in the top byte: {1, 2, 3} becomes 0x010203. It does
// not hold on the 8-bit screen, where a pixel is only an index into the colormap.
unsigned long rgb_pixel(Rgb c) {
  return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | c.b;
}

// Each test gets its own X server, temporary directory, log and control FIFO. A test first bakes
// icons with `add_icon`, then calls `start`, waits for a sign in the output or the log, and only
// then sends control lines. The test's own connection `display_` serves to inspect windows and
// pixmaps that the launched programs created on the same server.
class RuniconsUnderWmhost : public testing::Test {
 protected:
  // The options are handed down so that a derived fixture can ask for another kind of screen; the
  // server exists before `SetUp` opens a connection to it.
  explicit RuniconsUnderWmhost(const XvfbOptions& options = {}) : server_(options) {}

  void SetUp() override {
    display_ = server_.open();
    icons_ = (dir_.path() / "icons").string();
    std::filesystem::create_directory(icons_);
    // The 8 colours of the map as a picture 8 wide and 1 high, the form in which wmhost takes its
    // icon palette.
    map_ = dir_.write("icons.map", ppm_bytes(8, 1, test_colour_map()));
    log_ = dir_.file("commands.log");
    control_ = dir_.file("control");
    ASSERT_EQ(mkfifo(control_.c_str(), 0600), 0);
    // Opening a FIFO for writing alone would block until wmhost opens it, and wmhost is not
    // started yet. Holding the descriptor for the whole test also keeps a writer present, so the
    // reading side meets no end of file between two commands.
    control_fd_ = open(control_.c_str(), O_RDWR);  // never waits for the reader
    ASSERT_GE(control_fd_, 0);
  }

  // The connection is closed here, while the server still runs: `server_` is destroyed only with
  // the fixture, after `TearDown`. The child process is a local of the test body and is gone by
  // then too.
  void TearDown() override {
    close(control_fd_);
    XCloseDisplay(display_);
  }

  // Everything after "--" is the command wmhost is to run, here runicons with the configuration
  // text itself as its argument. `map_` is read at this moment, so a derived fixture can replace
  // it in its `SetUp`. DISPLAY points the child at this test's server.
  std::unique_ptr<ChildProcess> start(const std::string& config) {
    ProgramOptions o;
    o.env = {{"DISPLAY", server_.display_name()}};
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{build_path("tools/wmhost/wmhost"), "-icondir", icons_, "-map",
                                 map_, "-log", log_, "-control", control_, "--",
                                 build_path("launcher/runicons"), config},
        std::vector<int>{}, o);
  }

  // The newline ends the command, and line and newline go out in a single write so that the reader
  // gets them together. The ASSERT leaves only this helper; the calling test goes on and then
  // fails at its next wait.
  void control(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(write(control_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Without a selected picture the icon is baked with one look only, and the app-icon command then
  // carries 0 for `select`. Call this before `start`, since the icons are looked up once the
  // program runs.
  void add_icon(const std::string& name, const IndexPicture& normal,
                const IndexPicture* selected = nullptr) {
    write_file(icons_ + "/" + name, bake_icon(dir_, test_colour_map(), normal, selected));
  }

  // Every pixel of a pixmap of the given size, or why not.
  testing::AssertionResult pixmap_holds(std::uint64_t pixmap, unsigned width, unsigned height,
                                        const std::function<unsigned long(int, int)>& expected) {
    // The size is settled first, because reading a pixel outside a drawable is an X protocol
    // error, which by default ends the whole test program.
    DrawableSize size = drawable_size(display_, static_cast<Drawable>(pixmap));
    if (size.width != width || size.height != height)
      return testing::AssertionFailure()
             << "pixmap " << pixmap << " is " << size.width << "x" << size.height;
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        // The comparison stops at the first wrong pixel and reports its place and both values in
        // hex, which is more use than a bare false.
        unsigned long got = read_pixel(display_, static_cast<Drawable>(pixmap), static_cast<int>(x),
                                       static_cast<int>(y));
        unsigned long want = expected(static_cast<int>(x), static_cast<int>(y));
        if (got != want)
          return testing::AssertionFailure()
                 << "(" << x << "," << y << ") is " << std::hex << got << ", expected " << want;
      }
    return testing::AssertionSuccess();
  }

  // Declared first, so it is destroyed last, after the paths and the directory that the programs
  // used.
  XvfbServer server_;
  Display* display_ = nullptr;
  TempDir dir_;
  std::string icons_, map_, log_, control_;
  int control_fd_ = -1;
};

TEST_F(RuniconsUnderWmhost, PutsTheIconsUpAndRunsTheirCommands) {
  const auto map = test_colour_map();
  const IndexPicture clock = pattern_picture(5, 4, 8, 1, 3, 0);
  // Deliberately smaller than the normal picture, 2x3 against 5x4, so that the area it leaves
  // uncovered can be checked as well.
  const IndexPicture clock_selected = pattern_picture(2, 3, 8, 2, 1, 1);
  const IndexPicture tool = pattern_picture(3, 3, 8, 1, 1, 4);
  add_icon("clock.info", clock, &clock_selected);
  add_icon("def_tool.info", tool);
  const std::string out = dir_.file("ran");
  auto host = start("(Clock) (clock.info) (echo clock >> " + out +
                    "; true)\n"
                    "(Tool) () (echo tool >> " +
                    out + "; true)\n(bad\n");
  ChildProcess& wm = *host;
  // Tool is the last usable line of the configuration; once it is mapped, the commands for both
  // icons are in the log and it can be read a single time.
  ASSERT_TRUE(wait_for([&] { return wm.out(); }, "mapped window=0x[0-9a-f]+ label=\"Tool\""))
      << wm.out() << wm.err();

  std::vector<LogLine> log = read_log(log_);
  std::vector<int> codes;
  for (const auto& l : log) codes.push_back(l.code());
  // Greeting, icon directory, registration, then per line: the palette once, the default
  // icon's own directory query, and the app icons.
  EXPECT_EQ(codes, (std::vector<int>{2, 16, 5, 17, 12, 16, 12}));
  // Stops here on a different count, because the lines below index the log directly.
  ASSERT_EQ(codes.size(), 7u);
  EXPECT_EQ(log[2].fields.at("value"), "0x0");
  const LogLine& clock_icon = log[4];
  const LogLine& tool_icon = log[6];
  EXPECT_EQ(clock_icon.fields.at("name"), "\"Clock\"");
  EXPECT_EQ(tool_icon.fields.at("name"), "\"Tool\"");
  for (const LogLine* l : {&clock_icon, &tool_icon}) {
    // Both coordinates are the smallest 32-bit integer, the value that `APP_ICON_DEFAULT_POSITION`
    // has on the wire: runicons leaves the placement to the window manager.
    EXPECT_EQ(l->fields.at("pos"), "-2147483648,-2147483648");
    EXPECT_EQ(l->fields.at("extra"), "0x0");
  }
  EXPECT_EQ(tool_icon.number("select"), 0u);

  EXPECT_TRUE(pixmap_holds(clock_icon.number("pixmap"), 5, 4,
                           [&](int x, int y) { return rgb_pixel(map[clock.at(x, y)]); }));
  // The selected pixmap takes the size of the normal one, 5x4. Pixel (1,2) comes from the smaller
  // picture, while (2,0) and (0,3) lie outside its 2x3 area and show the grey 0xaaaaaa.
  EXPECT_TRUE(pixmap_holds(clock_icon.number("select"), 5, 4, [&](int x, int y) {
    return x < 2 && y < 3 ? rgb_pixel(map[clock_selected.at(x, y)]) : 0xaaaaaaUL;
  }));
  EXPECT_TRUE(pixmap_holds(tool_icon.number("pixmap"), 3, 3,
                           [&](int x, int y) { return rgb_pixel(map[tool.at(x, y)]); }));

  // Commands run in the background: each one's write is awaited before the next activation.
  control("activate Clock");
  // Both anchors matter: they make the wait hold out for exactly one complete line, newline
  // included, so the second activation cannot be mistaken for the first.
  ASSERT_TRUE(wait_for([&] { return read_file(out); }, "^clock\n$")) << read_file(out);
  control("activate Clock");
  ASSERT_TRUE(wait_for([&] { return read_file(out); }, "^clock\nclock\n$")) << read_file(out);
  control("activate Tool");
  ASSERT_TRUE(wait_for([&] { return read_file(out); }, "tool")) << read_file(out);
  EXPECT_EQ(read_file(out), "clock\nclock\ntool\n");

  control("quit");
  auto result = wm.wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0);
  // The broken third line is reported with its number, yet the two icons before it worked and the
  // exit status is still 0.
  EXPECT_NE(result->err.find("runicons: missing ')' on line 3\n"), std::string::npos)
      << result->err;
}

// Icons past the screen's edges keep unmapped windows, which still carry their activations.
TEST_F(RuniconsUnderWmhost, IconsPastTheScreenAreUnmappedAndStillActivate) {
  add_icon("def_tool.info", pattern_picture(2, 2, 8, 1, 1, 0));
  const std::string out = dir_.file("ran");
  constexpr int COUNT = 600;  // more than a 1024x768 screen holds in columns of 80 pixels
  std::string config;
  for (int i = 1; i < COUNT; ++i) config += "(Icon " + std::to_string(i) + ") () ()\n";
  config += "(Last) () (echo last >> " + out + "; true)\n";
  auto host = start(config);
  auto app_icons = [&] { return app_icon_lines(log_); };
  ASSERT_TRUE(poll_until([&] { return app_icons().size() == COUNT; }, 20s)) << host->err();
  XSync(display_, False);

  int shown = 0, hidden = 0;
  for (const auto& l : app_icons()) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, static_cast<Window>(l.number("icon")), &a));
    bool on_screen =
        a.x < a.screen->width && a.y < a.screen->height && a.x + a.width > 0 && a.y + a.height > 0;
    EXPECT_EQ(a.map_state, on_screen ? IsViewable : IsUnmapped) << l.fields.at("name");
    ++(on_screen ? shown : hidden);
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  const std::uint64_t last = app_icons().back().number("icon");

  control("activate Last");
  ASSERT_TRUE(wait_for([&] { return read_file(out); }, "^last\n$")) << read_file(out);
  char line[64];
  std::snprintf(line, sizeof line, "activate window=0x%llx label=\"Last\"\n",
                static_cast<unsigned long long>(last));
  EXPECT_NE(host->out().find(line), std::string::npos) << host->out();
  control("quit");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
}

// Long labels are wrapped and cut to the icon's column, so a desktop of long names holds as many
// icons as one of short names; the icons that still do not fit are counted on standard error.
TEST_F(RuniconsUnderWmhost, LongLabelsKeepColumnsNarrowAndIconsPastTheEdgeAreCounted) {
  add_icon("def_tool.info", pattern_picture(48, 48, 8, 1, 1, 0));
  struct Case {
    int count;
    bool all_fit;
  };
  // 60 icons of 48 pixels with two-line labels fit on 1024x768; 160 do not.
  for (const Case& c : {Case{60, true}, Case{160, false}}) {
    SCOPED_TRACE(c.count);
    std::string config;
    for (int i = 1; i <= c.count; ++i)
      config += "(GNU Image Manipulation Program " + std::to_string(i) + ") () ()\n";
    auto host = start(config);
    auto app_icons = [&] { return app_icon_lines(log_); };
    ASSERT_TRUE(
        poll_until([&] { return app_icons().size() == static_cast<std::size_t>(c.count); }, 20s))
        << host->err();
    XSync(display_, False);
    int unfit = 0;
    std::vector<XWindowAttributes> shown;
    for (const auto& l : app_icons()) {
      XWindowAttributes a;
      ASSERT_TRUE(XGetWindowAttributes(display_, static_cast<Window>(l.number("icon")), &a));
      EXPECT_LE(a.width, 76) << l.fields.at("name");  // the 80-pixel column but for 4
      bool whole = a.x >= 0 && a.y >= 0 && a.x + a.width <= a.screen->width &&
                   a.y + a.height <= a.screen->height;
      if (whole) {
        shown.push_back(a);
      } else {
        ++unfit;
      }
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const auto &a = shown[i], &b = shown[j];
        EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                    b.y + b.height <= a.y)
            << "icons " << i << " and " << j << " overlap";
      }
    const std::string told = "wmhost: " + std::to_string(unfit) + " of " + std::to_string(c.count) +
                             " app icons do not fit on the 1024x768 screen\n";
    if (c.all_fit) {
      EXPECT_EQ(unfit, 0);
    } else {
      EXPECT_GT(unfit, 0);
      EXPECT_TRUE(poll_until([&] { return host->err().find(told) != std::string::npos; }, 20s))
          << host->err();
    }
    control("quit");
    auto result = host->wait(20s);
    ASSERT_TRUE(result) << "wmhost did not end";
    EXPECT_EQ(result->exit_status, 0) << result->err;
    EXPECT_EQ(result->err, c.all_fit ? "" : told);
  }
}

// The hangup is sent only after the icon is mapped, so it meets a module that has finished
// starting up and not one still loading.
TEST_F(RuniconsUnderWmhost, EndsWithStatusZeroOnHangup) {
  add_icon("def_tool.info", pattern_picture(2, 2, 8, 1, 1, 0));
  auto host = start("(Only) () (true)");
  ASSERT_TRUE(wait_for([&] { return host->out(); }, "mapped window=.* label=\"Only\""))
      << host->err();
  control("hup");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
}

// Neither missing.info nor a default icon is baked here, so there is nothing to fall back on. No
// control line is sent: the programs have to end by themselves.
TEST_F(RuniconsUnderWmhost, WithoutAnyIconSaysSoAndEndsWithStatusZero) {
  auto host = start("(Lost) (missing.info) (true)");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
  EXPECT_NE(result->out.find("message: Failed to load icon\n"), std::string::npos) << result->out;
  EXPECT_EQ(result->out.find("mapped"), std::string::npos);
}

// Colour icons as iconfrom bakes them, under a window manager whose icon palette is the bundled
// 8-colour system.map: the pictures' own colours, not the palette's.
class ColourIconsUnderWmhost : public RuniconsUnderWmhost {
 protected:
  explicit ColourIconsUnderWmhost(const XvfbOptions& options = {}) : RuniconsUnderWmhost(options) {}

  // The base `SetUp` has to run first, because it also sets `map_`; the other way round it would
  // overwrite the path to the bundled map. Both `start` and `add_colour_icon` read `map_` later
  // and so agree on the palette.
  void SetUp() override {
    RuniconsUnderWmhost::SetUp();
    map_ = std::string(ORVEX_SOURCE_DIR) + "/data/system.map";
  }

  // A picture of `colours` colours (none of them the map's), its corners fully transparent.
  RgbaImage colour_picture(int width, int height, int colours, int seed) const {
    // Pixels are appended row by row. For up to 200 colours the red value alone tells them apart,
    // since c * 3 % 200 does not repeat for c below 200. With 40 colours and seed 1, pixel 1 has c
    // = 8 and becomes (54, 192, 51). The seed also shifts blue, so pictures with different seeds
    // can differ in every colour.
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
      const int c = (i * 7 + seed) % colours;
      image.pixels.push_back({static_cast<std::uint8_t>(30 + c * 3 % 200),
                              static_cast<std::uint8_t>(200 - c % 150),
                              static_cast<std::uint8_t>((c * 37 + seed * 11) % 256), 255});
    }
    // Only alpha is cleared; the colour values stay. The expected pixel therefore has to go
    // through `composited_pixel` and cannot be read off the picture.
    for (int x : {0, width - 1})
      for (int y : {0, height - 1}) image.at(x, y).a = 0;
    return image;
  }

  // Bakes the picture with iconfrom and the window manager's map into the icon directory.
  void add_colour_icon(const std::string& name, const RgbaImage& picture) {
    const std::string png = write_picture(dir_, name + ".png", picture, "png32");
    // The finished icon arrives on the program's standard output and is stored byte for byte. If
    // iconfrom fails, the ASSERT returns before any icon file is written.
    ProgramResult r =
        run_program({build_path("tools/iconfrom/iconfrom"), "-map", map_, "-type", "tool", png});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    write_file(icons_ + "/" + name, r.out);
  }

  // The bundled map's colours (a plain PPM, maximum 255).
  std::vector<Rgba> system_map() const { return read_p3_map(map_); }

  // The app-icon commands of the log, one per configured icon.
  std::vector<LogLine> app_icons() const {
    std::vector<LogLine> icons;
    for (const auto& l : read_log(log_))
      if (l.code() == 12 && l.fields.count("icon")) icons.push_back(l);
    return icons;
  }
};

TEST_F(ColourIconsUnderWmhost, PixmapsShowThePicturesOwnColoursOn24Bits) {
  // 120 pixels in 40 colours, five times what the 8-colour palette offers, so a pixmap reduced to
  // the palette could not match.
  const RgbaImage picture = colour_picture(12, 10, 40, 1);
  add_colour_icon("colour.info", picture);
  auto host = start("(Colour) (colour.info) (true)");
  ASSERT_TRUE(wait_for([&] { return host->out(); }, "mapped window=.* label=\"Colour\""))
      << host->err();
  ASSERT_EQ(app_icons().size(), 1u);
  const LogLine icon = app_icons()[0];
  const std::vector<Rgba> map = system_map();
  ASSERT_EQ(map.size(), 8u);
  // The same packing as `rgb_pixel`, for a colour with alpha; alpha is dropped because compositing
  // has already dealt with it.
  const auto pixel = [](Rgba c) {
    return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | c.b;
  };
  EXPECT_TRUE(pixmap_holds(icon.number("pixmap"), 12, 10, [&](int x, int y) {
    return pixel(composited_pixel(map, picture.at(x, y)));
  }));
  // The selected look, darkened as iconfrom darkens it, is a colour image of its own.
  EXPECT_TRUE(pixmap_holds(icon.number("select"), 12, 10, [&](int x, int y) {
    Rgba dark = picture.at(x, y);
    // 154/256 is about 0.6, and adding 128 rounds to the nearest value: 200 becomes (30800 + 128)
    // >> 8 = 120. The largest input, 255, gives 153, so the cast loses nothing. Alpha is left
    // alone, so the corners stay transparent in the selected look too.
    for (std::uint8_t* c : {&dark.r, &dark.g, &dark.b})
      *c = static_cast<std::uint8_t>((*c * 154 + 128) >> 8);
    return pixel(composited_pixel(map, dark));
  }));
  control("quit");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
}

TEST_F(ColourIconsUnderWmhost, TransparentPixelsShowTheBackgroundPenNotTheMapsFirstEntry) {
  // A map whose entry 0 is a dark blue, while the desktop's background pen stays the default
  // grey: the holes of a colour icon show the grey around them.
  std::vector<Rgba> map = system_map();
  map[0] = {0x14, 0x1e, 0x78, 255};
  map_ = dir_.write("blue.map", ppm_text(map));
  const RgbaImage picture = colour_picture(6, 5, 12, 3);
  add_colour_icon("holes.info", picture);
  auto host = start("(Holes) (holes.info) (true)");
  ASSERT_TRUE(wait_for([&] { return host->out(); }, "mapped window=.* label=\"Holes\""))
      << host->err();
  ASSERT_EQ(app_icons().size(), 1u);
  const std::uint64_t pixmap = app_icons()[0].number("pixmap");
  EXPECT_TRUE(pixmap_holds(pixmap, 6, 5, [&](int x, int y) {
    const Rgba p = picture.at(x, y);
    return p.a == 0
               ? 0xaaaaaaul
               : static_cast<unsigned long>(p.r) << 16 | static_cast<unsigned long>(p.g) << 8 | p.b;
  }));
  control("quit");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
}

// A function, so that the depth is set before the options travel up through the constructors to
// the server. At depth 8 the pixels are indices into a colormap of 256 cells.
XvfbOptions pseudo_color_screen() {
  XvfbOptions screen;
  screen.depth = 8;
  return screen;
}

class ColourIconsOnPseudoColor : public ColourIconsUnderWmhost {
 protected:
  ColourIconsOnPseudoColor() : ColourIconsUnderWmhost(pseudo_color_screen()) {}
};

TEST_F(ColourIconsOnPseudoColor, TheDesktopComesUpWhenTheColormapRunsOut) {
  // Three icons of 200 colours each and their selected looks: far more than 256 cells.
  std::string config;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "many" + std::to_string(i) + ".info";
    add_colour_icon(name, colour_picture(16, 16, 200, 50 * i));
    config += "(Many " + std::to_string(i) + ") (" + name + ") (true)\n";
  }
  const Colormap colormap = DefaultColormap(display_, DefaultScreen(display_));
  const int free_before = free_colour_cells(display_, colormap);
  auto host = start(config);
  ASSERT_TRUE(wait_for([&] { return host->out(); }, "mapped window=.* label=\"Many 2\""))
      << host->err();
  ASSERT_EQ(app_icons().size(), 3u);
  // The launcher plans one palette for the three icons in half of the free cells: no pixel is
  // left in pixel 0 for want of a cell, every pixel shows a colour near its picture's, and the
  // other half of the cells stays free (the window manager takes a few for its palette and pens
  // first).
  EXPECT_GE(free_colour_cells(display_, colormap), (free_before - 16) / 2);
  const std::vector<Rgba> map = system_map();
  double sum = 0;
  int pixels_seen = 0;
  const std::vector<LogLine> icons = app_icons();
  for (int i = 0; i < 3; ++i) {
    const LogLine& icon = icons[static_cast<std::size_t>(i)];
    const RgbaImage picture = colour_picture(16, 16, 200, 50 * i);
    const auto pixmap = static_cast<Drawable>(icon.number("pixmap"));
    ASSERT_NE(pixmap, 0u) << icon.fields.at("name");
    const std::vector<unsigned long> pixels = read_pixels(display_, pixmap, 16, 16);
    for (int at = 0; at < 16 * 16; ++at) {
      const unsigned long p = pixels[static_cast<std::size_t>(at)];
      ASSERT_NE(p, 0u) << icon.fields.at("name") << " pixel " << at;
      XColor c{};
      c.pixel = p;
      XQueryColor(display_, colormap, &c);
      const Rgba want = composited_pixel(map, picture.pixels[static_cast<std::size_t>(at)]);
      const std::uint8_t shown[3] = {static_cast<std::uint8_t>(c.red >> 8),
                                     static_cast<std::uint8_t>(c.green >> 8),
                                     static_cast<std::uint8_t>(c.blue >> 8)};
      const std::uint8_t wanted[3] = {want.r, want.g, want.b};
      sum += delta_e76(shown, wanted);
      ++pixels_seen;
    }
  }
  // 600 colours spread across the whole colour cube in some 90 cells: far better than the
  // black silhouettes of pixel 0, though not exact.
  EXPECT_LE(sum / pixels_seen, 8.0);
  control("quit");
  auto result = host->wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
}

}  // namespace
