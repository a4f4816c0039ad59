// Start-up of the real runicons for 10 and 100 configured icons (64x64, planar and 256-colour
// chunk images): time from launch to the last app icon on the desktop, and the blocking X round
// trips and colour requests each icon costs, counted by the preloaded xreply_counter. Then the
// start-up of runicons under the stand-in window manager wmhost for thousands of icons, whose
// time per icon shows whether it grows linearly.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/launcher/xreply_counters.h"
#include "formats/icon/icon_format.h"
#include "support/display/display_colours.h"
#include "support/display/image_colors.h"
#include "support/module/module_protocol.h"
#include "tests/launcher/icon_fixtures.h"
#include "tests/launcher/launcher_host.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int SIZE = 64;
constexpr int RUNS = 5;
// The goals: 100 chunky icons in at most this many milliseconds, each icon beyond the first ten
// at most this many; planar icons at most this many blocking round trips each.
constexpr double CHUNKY_100_GOAL_MS = 700;
constexpr double CHUNKY_ICON_GOAL_MS = 6;
constexpr std::uint64_t PLANAR_ROUND_TRIP_GOAL = 2;
// Forty configuration lines of a 1x1 icon in a forged 32767x32767 box add at most this much to
// the X server.
constexpr int FORGED_LINES = 40;
constexpr double FORGED_GROWTH_GOAL_MB = 20;

using Counters = XReplyCounters;

std::vector<Rgb> colour_map_256() {
  std::vector<Rgb> map;
  for (int i = 0; i < 256; ++i)
    map.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                   static_cast<std::uint8_t>((i * 7) & 255)});
  return map;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The colour tables of the chunky icon's two images.
std::pair<std::vector<Rgb>, std::vector<Rgb>> chunk_palettes() {
  std::vector<Rgb> palette_a, palette_b;
  for (int i = 0; i < 256; ++i) {
    palette_a.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 9});
    palette_b.push_back({7, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)});
  }
  return {palette_a, palette_b};
}

// What the X server alone needs for one chunky icon's colours: its two tables allocated through
// the rendering's own batch of requests on the benchmark's connection, then freed. Median
// milliseconds of runs.
double colour_floor_ms(Display* display, int runs) {
  const auto [palette_a, palette_b] = chunk_palettes();
  const Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    unsigned char rgb[2][3 * 256];
    for (int k = 0; k < 2; ++k) {
      const std::vector<Rgb>& palette = k == 0 ? palette_a : palette_b;
      for (std::size_t i = 0; i < 256; ++i) {
        rgb[k][3 * i] = palette[i].r;
        rgb[k][3 * i + 1] = palette[i].g;
        rgb[k][3 * i + 2] = palette[i].b;
      }
    }
    const ColourTable tables[2] = {{rgb[0], 256, -1}, {rgb[1], 256, -1}};
    shared_colours_prepare(display, colormap, tables);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Nothing took them: they are all given back.
    shared_colours_drop_unused(display, colormap);
    XSync(display, False);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Two icon files in dir: "planar.info" (two 8-plane images) and "chunky.info" (the same planar
// file followed by two 256-colour images of their own).
void make_icons(const TempDir& dir, const std::string& icons) {
  const auto map = colour_map_256();
  IndexPicture normal = pattern_picture(SIZE, SIZE, 256, 1, 64, 0);
  IndexPicture selected = pattern_picture(SIZE, SIZE, 256, 3, 5, 7);
  std::string planar = bake_icon(dir, map, normal, &selected);
  write_file(icons + "/planar.info", planar);
  const auto [palette_a, palette_b] = chunk_palettes();
  write_file(icons + "/chunky.info",
             planar + chunk_container(SIZE, SIZE, {{normal, palette_a}, {selected, palette_b}}));
}

struct RunResult {
  double ms = 0;
  std::uint64_t startup_round_trips = 0;  // before the first icon's own work
  std::vector<std::uint64_t> icon_round_trips;
  std::vector<std::uint64_t> icon_sync_colours;
  std::vector<std::uint64_t> icon_pipelined_colours;
  bool ok = false;
};

RunResult run_once(const XvfbServer& server, Window window, const std::string& icons,
                   const std::string& icon_name, int count, const std::string& counter_file) {
  std::string config;
  for (int i = 0; i < count; ++i)
    config += "(icon " + std::to_string(i) + ") (" + icon_name + ") (true)\n";
  LauncherHostOptions o;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  o.trailing_args = {id, config};
  o.icon_dirs = {icons};
  for (int i = 0; i < 256; ++i)
    o.palette.push_back(0x010203u * static_cast<unsigned>(i) & 0xffffff);
  o.process.env = {{"DISPLAY", server.display_name()}};

  Counters* counters = nullptr;
  if (!counter_file.empty()) {
    int fd = open(counter_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (ftruncate(fd, sizeof(Counters)) != 0) return {};
    counters = static_cast<Counters*>(
        mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    o.process.env["ORVEX_XCOUNT_FILE"] = counter_file;
    o.process.env["LD_PRELOAD"] = build_path("bench/launcher/libxreply_counter.so");
  }

  RunResult r;
  Counters last{};
  auto snapshot = [&] {
    return counters ? Counters{__atomic_load_n(&counters->round_trips, __ATOMIC_RELAXED),
                               __atomic_load_n(&counters->sync_colours, __ATOMIC_RELAXED),
                               __atomic_load_n(&counters->pipelined_colours, __ATOMIC_RELAXED)}
                    : Counters{};
  };
  auto start = std::chrono::steady_clock::now();
  LauncherHost host(o);
  host.observe([&](const HostCommand& command) {
    // The module waits for this reply: the counters stand still while they are read.
    if (command.code == CMD_REGISTER) {
      last = snapshot();
      r.startup_round_trips = last.round_trips;
    } else if (command.code == CMD_ADD_APP_ICON) {
      Counters now = snapshot();
      r.icon_round_trips.push_back(now.round_trips - last.round_trips);
      r.icon_sync_colours.push_back(now.sync_colours - last.sync_colours);
      r.icon_pipelined_colours.push_back(now.pipelined_colours - last.pipelined_colours);
      last = now;
    }
  });
  r.ok = host.serve_app_icons(static_cast<std::size_t>(count), std::chrono::seconds(120));
  r.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  host.close_pipes();
  host.wait(std::chrono::seconds(10));
  if (counters) munmap(counters, sizeof(Counters));
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Span {
  std::uint64_t low, high;
};

// Smallest and largest value, leaving out the first icon, which also fetches the icon palette.
Span steady(const std::vector<std::uint64_t>& per_icon) {
  auto [low, high] = std::minmax_element(per_icon.begin() + 1, per_icon.end());
  return {*low, *high};
}

std::string span_text(Span s) {
  return std::to_string(s.low) + (s.low == s.high ? "" : ".." + std::to_string(s.high));
}

// Start-up of wmhost with runicons and a configuration of count lines, icons from icon_dir:
// milliseconds from the launch to the last app icon's reply in wmhost's log, or -1 when they did
// not all come. With a measure, it is called once they have all come, before wmhost is told to
// quit.
double under_wmhost_ms(const XvfbServer& server, const TempDir& dir, const std::string& icon_dir,
                       const std::string& config, int count,
                       const std::function<void()>& measure = {}) {
  const std::string log = dir.file("wmhost.log");
  const std::string control = dir.file("wmhost.control");
  unlink(control.c_str());
  if (mkfifo(control.c_str(), 0600) != 0) return -1;
  int control_fd = open(control.c_str(), O_RDWR);
  if (control_fd < 0) return -1;
  ProgramOptions o;
  o.env = {{"DISPLAY", server.display_name()}};
  auto start = std::chrono::steady_clock::now();
  ChildProcess wm({build_path("tools/wmhost/wmhost"), "-icondir", icon_dir, "-map",
                   std::string(ORVEX_SOURCE_DIR) + "/data/system.map", "-log", log, "-control",
                   control, "--", build_path("launcher/runicons"), config},
                  {}, o);
  auto replies = [&] {
    std::string text = read_file(log);
    std::size_t n = 0;
    for (std::size_t at = text.find(" icon=0x"); at != std::string::npos;
         at = text.find(" icon=0x", at + 1))
      ++n;
    return n;
  };
  bool all = poll_until([&] { return replies() == static_cast<std::size_t>(count); },
                        std::chrono::seconds(300));
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (all && measure) measure();
  const char quit[] = "quit\n";
  bool told = write(control_fd, quit, sizeof quit - 1) == static_cast<ssize_t>(sizeof quit - 1);
  auto result = wm.wait(std::chrono::seconds(20));
  close(control_fd);
  return all && told && result && result->exit_status == 0 ? ms : -1;
}
// The resident memory of a process in kilobytes, or -1.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// What 40 configuration lines of a 1x1 icon whose header claims a 32767x32767 box add to the
// X server's resident memory, in megabytes (a fresh server), or -1.
double forged_box_growth_mb(const TempDir& dir) {
  XvfbServer server;
  const std::string icons = (dir.path() / "forged").string();
  std::filesystem::create_directory(icons);
  std::string icon = bake_icon(dir, colour_map_256(), pattern_picture(1, 1, 256, 1, 1, 0));
  const char box[] = {0x7f, static_cast<char>(0xff), 0x7f, static_cast<char>(0xff)};
  icon.replace(IconHeaderLayout::box_width, sizeof box, box, sizeof box);
  write_file(icons + "/forged.info", icon);
  std::string config;
  for (int i = 0; i < FORGED_LINES; ++i) config += "(f) (forged.info) (true)\n";
  Display* display = server.open();  // the server has served a client before it is measured
  XCloseDisplay(display);
  const long before = resident_kb(server.pid());
  long after = -1;
  const double ms = under_wmhost_ms(server, dir, icons, config, FORGED_LINES,
                                    [&] { after = resident_kb(server.pid()); });
  if (ms < 0 || before < 0 || after < 0) return -1;
  return static_cast<double>(after - before) / 1024;
}

}  // namespace

int main() {
  XvfbServer server;
  Display* display = server.open();
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
  XSync(display, False);
  TempDir dir;
  const std::string icons = (dir.path() / "icons").string();
  std::filesystem::create_directory(icons);
  make_icons(dir, icons);
  const std::string counter_file = dir.file("xcount");

  std::printf("runicons start-up, %dx%d icons with two images each, median of %d runs\n", SIZE,
              SIZE, RUNS);
  std::printf(
      "rt: blocking X round trips (a run of pipelined requests waits once); colours: AllocColor\n"
      "requests, one round trip each (sync) or sent together through XCB (pipelined)\n");
  std::printf("%-8s %6s %12s %10s | %11s %11s %12s %12s\n", "images", "icons", "launch->last",
              "per icon", "rt at start", "rt per icon", "sync colours", "pipelined");
  int status = 0;
  double chunky_10_ms = -1, chunky_100_ms = -1;
  std::uint64_t planar_worst_round_trips = 0;
  for (const char* kind : {"planar", "chunky"}) {
    for (int count : {10, 100}) {
      std::vector<double> times;
      for (int run = 0; run < RUNS; ++run) {
        RunResult t = run_once(server, window, icons, std::string(kind) + ".info", count, "");
        if (!t.ok) status = 1;
        times.push_back(t.ms);
      }
      RunResult c =
          run_once(server, window, icons, std::string(kind) + ".info", count, counter_file);
      if (!c.ok || c.icon_round_trips.size() < 2) {
        std::printf("%-8s %6d  failed\n", kind, count);
        status = 1;
        continue;
      }
      const double ms = median(times);
      const Span rt = steady(c.icon_round_trips);
      std::printf("%-8s %6d %9.1f ms %7.2f ms | %11llu %11s %12s %12s\n", kind, count, ms,
                  ms / count, static_cast<unsigned long long>(c.startup_round_trips),
                  span_text(rt).c_str(), span_text(steady(c.icon_sync_colours)).c_str(),
                  span_text(steady(c.icon_pipelined_colours)).c_str());
      if (std::string(kind) == "planar")
        planar_worst_round_trips = std::max(planar_worst_round_trips, rt.high);
      if (std::string(kind) == "chunky") (count == 10 ? chunky_10_ms : chunky_100_ms) = ms;
    }
  }
  auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  const double floor_ms = colour_floor_ms(display, 21);
  std::printf(
      "X server floor: one chunky icon's 512 colour requests, two pipelined batches of 256 from "
      "this benchmark's own connection: %.2f ms\n",
      floor_ms);
  // The cost of one more icon, without the start-up that both runs share.
  const double icon_ms = (chunky_100_ms - chunky_10_ms) / 90;
  const bool measured = chunky_10_ms >= 0 && chunky_100_ms >= 0;
  std::printf("goal: 100 chunky icons <= %.0f ms: %.1f ms: %s\n", CHUNKY_100_GOAL_MS, chunky_100_ms,
              verdict(measured && chunky_100_ms <= CHUNKY_100_GOAL_MS));
  std::printf("goal: one more chunky icon (100 icons - 10 icons, / 90) <= %.0f ms: %.2f ms: %s\n",
              CHUNKY_ICON_GOAL_MS, icon_ms, verdict(measured && icon_ms <= CHUNKY_ICON_GOAL_MS));
  std::printf("goal: planar icons <= %llu blocking round trips each: %llu: %s\n",
              static_cast<unsigned long long>(PLANAR_ROUND_TRIP_GOAL),
              static_cast<unsigned long long>(planar_worst_round_trips),
              verdict(planar_worst_round_trips <= PLANAR_ROUND_TRIP_GOAL));

  std::printf("\nrunicons under wmhost (one top-level window per icon), default tool icon\n");
  std::printf("%6s %12s %10s\n", "icons", "launch->last", "per icon");
  for (int count : {1000, 4000, 14000}) {
    std::string config;
    for (int i = 0; i < count; ++i) config += "(i)()()\n";  // short: the text is one argument
    double ms = under_wmhost_ms(server, dir, build_path("data/icons"), config, count);
    if (ms < 0) {
      std::printf("%6d  failed\n", count);
      status = 1;
      continue;
    }
    std::printf("%6d %9.1f ms %7.3f ms\n", count, ms, ms / count);
  }

  const double growth = forged_box_growth_mb(dir);
  std::printf("\nforged boxes: %d lines of a 1x1 icon whose header says 32767x32767\n",
              FORGED_LINES);
  std::printf("goal: the X server grows <= %.0f MB: %.1f MB: %s\n", FORGED_GROWTH_GOAL_MB, growth,
              verdict(growth >= 0 && growth <= FORGED_GROWTH_GOAL_MB));
  if (growth < 0) status = 1;
  XCloseDisplay(display);
  return status;
}
