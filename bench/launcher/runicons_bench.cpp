// Start-up of the real runicons for 10 and 100 configured icons (64x64, planar and 256-colour
// chunk images): time from launch to the last app icon on the desktop, and the X round trips
// each icon costs, counted by a preloaded _XReply/XAllocColor counter.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "icon_fixtures.h"
#include "launcher_host.h"
#include "module/module_protocol.h"
#include "temp_dir.h"
#include "xvfb_server.h"

namespace {

constexpr int SIZE = 64;
constexpr int RUNS = 5;

struct Counters {
  std::uint64_t round_trips;
  std::uint64_t colours;
};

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

// Two icon files in dir: "planar.info" (two 8-plane images) and "chunky.info" (the same planar
// file followed by two 256-colour images of their own).
void make_icons(const TempDir& dir, const std::string& icons) {
  const auto map = colour_map_256();
  IndexPicture normal = pattern_picture(SIZE, SIZE, 256, 1, 64, 0);
  IndexPicture selected = pattern_picture(SIZE, SIZE, 256, 3, 5, 7);
  std::string planar = bake_icon(dir, map, normal, &selected);
  write_file(icons + "/planar.info", planar);
  std::vector<Rgb> palette_a, palette_b;
  for (int i = 0; i < 256; ++i) {
    palette_a.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 9});
    palette_b.push_back({7, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)});
  }
  write_file(icons + "/chunky.info",
             planar + chunk_container(SIZE, SIZE, {{normal, palette_a}, {selected, palette_b}}));
}

struct RunResult {
  double ms = 0;
  std::uint64_t startup_round_trips = 0;  // before the first icon's own work
  std::vector<std::uint64_t> icon_round_trips;
  std::vector<std::uint64_t> icon_colours;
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
                               __atomic_load_n(&counters->colours, __ATOMIC_RELAXED)}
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
      r.icon_colours.push_back(now.colours - last.colours);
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
  std::printf("%-8s %6s %12s %10s | %14s %14s %14s %12s\n", "images", "icons", "launch->last",
              "per icon", "rt at start", "rt per icon", "colours/icon", "rt - colours");
  int status = 0;
  long long worst_constant = 0;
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
      if (!c.ok || c.icon_round_trips.empty()) {
        std::printf("%-8s %6d  failed\n", kind, count);
        status = 1;
        continue;
      }
      // The first icon also fetches the icon palette; the steady cost is that of the others.
      auto rt = std::minmax_element(c.icon_round_trips.begin() + 1, c.icon_round_trips.end());
      auto colours = std::minmax_element(c.icon_colours.begin() + 1, c.icon_colours.end());
      double ms = median(times);
      std::printf("%-8s %6d %9.1f ms %7.2f ms | %14llu %6llu..%-7llu %6llu..%-7llu %12lld\n", kind,
                  count, ms, ms / count, static_cast<unsigned long long>(c.startup_round_trips),
                  static_cast<unsigned long long>(*rt.first),
                  static_cast<unsigned long long>(*rt.second),
                  static_cast<unsigned long long>(*colours.first),
                  static_cast<unsigned long long>(*colours.second),
                  static_cast<long long>(*rt.second) - static_cast<long long>(*colours.second));
      // Per icon, the round trips beyond one per allocated colour.
      for (std::size_t i = 1; i < c.icon_round_trips.size(); ++i)
        worst_constant = std::max(worst_constant, static_cast<long long>(c.icon_round_trips[i]) -
                                                      static_cast<long long>(c.icon_colours[i]));
    }
  }
  std::printf(
      "goal: round trips per icon <= allocated colours + a small constant; "
      "largest constant seen: %lld\n",
      worst_constant);
  XCloseDisplay(display);
  return status;
}
