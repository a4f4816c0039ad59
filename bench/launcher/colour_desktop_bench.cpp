// Colour icons on real desktops, beside the same icons' planar images: runicons under the
// stand-in window manager wmhost, icons baked by iconfrom from the pictures of Debian's Adwaita
// theme (48x48 bitmaps, so that the picture is the icon's own size).
//
// - 40 icons on an 8-bit PseudoColor and a 24-bit TrueColor screen: the mean ΔE76 (CIE Lab)
//   between what the screen shows and the pictures composited over the map's entry 0, every
//   pixel of every icon read back from its pixmap; per icon against the same icon's planar
//   images on the same screen; and the colormap cells the desktop leaves free.
// - 150 icons: what wmhost and runicons ask of the X server, request kind by request kind (through
//   a counting proxy), colour against planar, at 24 and at 8 bits; then time from launch to the
//   last icon mapped, the X server's CPU time and the times it was woken, colour and planar
//   desktops alternating over rounds (medians, the rounds' spread, and the ratio of each round's
//   pair).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/launcher/x_request_census.h"
#include "palette/lab_colour.h"
#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int SIZE = 48;
constexpr int QUALITY_ICONS = 40;
constexpr int TIMED_ICONS = 150;
constexpr int ROUNDS = 25;
constexpr const char* THEME = "/usr/share/icons/Adwaita/48x48/legacy";
// The goals.
constexpr double EIGHT_BIT_DELTA_E_GOAL = 2.0;
constexpr double TRUE_COLOUR_DELTA_E_GOAL = 0.5;
constexpr double TIME_RATIO_GOAL = 1.5;

std::string source_path(const std::string& relative) {
  return std::string(ORVEX_SOURCE_DIR) + "/" + relative;
}

// n pictures taken evenly from the theme's sorted list.
std::vector<std::string> theme_pictures(std::size_t n) {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(THEME)) {
    if (entry.path().extension() == ".png") all.push_back(entry.path().string());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::string> chosen;
  for (std::size_t k = 0; k < n && k < all.size(); ++k) chosen.push_back(all[k * all.size() / n]);
  return chosen;
}

// The picture as RGBA through netpbm's pngtopam; empty when it cannot be read.
RgbaImage read_png(const std::string& path) {
  ProgramResult r = run_program({"/usr/bin/pngtopam", "-alphapam", path});
  RgbaImage image;
  if (r.exit_status != 0) return image;
  std::istringstream in(r.out);
  std::string word;
  int depth = 0;
  while (in >> word && word != "ENDHDR") {
    if (word == "WIDTH") in >> image.width;
    if (word == "HEIGHT") in >> image.height;
    if (word == "DEPTH") in >> depth;
  }
  in.get();
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  const std::size_t at = static_cast<std::size_t>(in.tellg());
  if ((depth != 4 && depth != 2) || r.out.size() < at + n * depth) return {};
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.out.data() + at + i * depth);
    image.pixels.push_back(depth == 4 ? Rgba{p[0], p[1], p[2], p[3]}
                                      : Rgba{p[0], p[0], p[0], p[1]});
  }
  return image;
}

struct Desktop {
  std::string colour_dir, planar_dir;
  std::vector<RgbaImage> pictures;  // composited over the map's entry 0
  std::string config;
  int icons = 0;
};

// Bakes the pictures twice, with colour images and planar images only.
Desktop bake(const TempDir& dir, const std::string& name, const std::vector<std::string>& pictures,
             const std::vector<Rgba>& map) {
  Desktop d;
  d.colour_dir = (dir.path() / (name + "-colour")).string();
  d.planar_dir = (dir.path() / (name + "-planar")).string();
  std::filesystem::create_directories(d.colour_dir);
  std::filesystem::create_directories(d.planar_dir);
  const std::string map_path = source_path("data/system.map");
  for (const std::string& picture : pictures) {
    RgbaImage image = read_png(picture);
    if (image.width != SIZE || image.height != SIZE) continue;
    const std::string file = "i" + std::to_string(d.icons) + ".info";
    for (bool planar : {false, true}) {
      std::vector<std::string> argv = {build_path("tools/iconfrom/iconfrom"), "-map", map_path,
                                       "-size", std::to_string(SIZE)};
      if (planar) argv.push_back("-planar");
      argv.push_back(picture);
      ProgramResult r = run_program(argv);
      if (r.exit_status != 0) continue;
      std::ofstream(planar ? d.planar_dir + "/" + file : d.colour_dir + "/" + file,
                    std::ios::binary)
          << r.out;
    }
    for (Rgba& p : image.pixels) p = composited_pixel(map, p);
    d.pictures.push_back(image);
    d.config += "(i" + std::to_string(d.icons) + ") (" + file + ") (true)\n";
    ++d.icons;
  }
  return d;
}

// The X server's CPU time so far, in seconds: from the scheduler's nanosecond count where the
// system keeps one, else from the clock ticks of its process status.
double server_cpu_seconds(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream schedstat(proc + "/schedstat");
  unsigned long long on_cpu_ns = 0;
  if (schedstat >> on_cpu_ns) return static_cast<double>(on_cpu_ns) / 1e9;
  std::ifstream stat(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// How often the X server has waited for its clients so far (each wait ends in a wake-up that
// costs it CPU time of its own), or -1 where the system does not say.
long server_waits(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

struct DesktopRun {
  bool ok = false;
  double ms = 0;
  double server_cpu_s = 0;
  long server_wakeups = -1;
  std::vector<std::uint64_t> pixmaps;  // per icon, in configuration order
  int free_cells = -1;                 // of the default colormap, once every icon is up
  std::vector<double> delta_e;         // per icon, when measured
  RequestCensus census;                // what the clients sent until then, when counted
};

std::vector<std::uint64_t> logged_pixmaps(const std::string& log) {
  std::vector<std::uint64_t> pixmaps;
  std::istringstream in(read_file(log));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(" pixmap=0x");
    if (at == std::string::npos || line.find("reply=8 icon=0x") == std::string::npos) continue;
    pixmaps.push_back(std::stoull(line.substr(at + 10), nullptr, 16));
  }
  return pixmaps;
}

// Mean ΔE76 of each icon's pixmap against its picture, read through display.
std::vector<double> measure(Display* display, const std::vector<std::uint64_t>& pixmaps,
                            const std::vector<RgbaImage>& pictures) {
  const Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  std::vector<double> result;
  for (std::size_t k = 0; k < pixmaps.size() && k < pictures.size(); ++k) {
    std::vector<unsigned long> pixels =
        read_pixels(display, static_cast<Drawable>(pixmaps[k]), SIZE, SIZE);
    std::map<unsigned long, XColor> shown;
    for (unsigned long p : pixels) shown[p].pixel = p;
    std::vector<XColor> query;
    for (auto& [p, c] : shown) query.push_back(c);
    XQueryColors(display, colormap, query.data(), static_cast<int>(query.size()));
    for (const XColor& c : query) shown[c.pixel] = c;
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const XColor& c = shown[pixels[i]];
      const std::uint8_t x[3] = {static_cast<std::uint8_t>(c.red >> 8),
                                 static_cast<std::uint8_t>(c.green >> 8),
                                 static_cast<std::uint8_t>(c.blue >> 8)};
      const Rgba& want = pictures[k].pixels[i];
      const std::uint8_t y[3] = {want.r, want.g, want.b};
      sum += delta_e76(x, y);
    }
    result.push_back(sum / static_cast<double>(pixels.size()));
  }
  return result;
}

enum class Measure { time, quality, requests };

// wmhost with runicons for the desktop's configuration, icons from icon_dir, on a fresh server of
// the given depth; measured once every icon is mapped. Its requests are counted through a proxy,
// which is then between the programs and the server.
DesktopRun run_desktop(int depth, const TempDir& dir, const std::string& icon_dir,
                       const Desktop& desktop, Measure measure_what) {
  XvfbOptions options;
  options.depth = depth;
  XvfbServer server(options);
  Display* display = server.open();
  DesktopRun run;
  std::unique_ptr<XRequestProxy> proxy;
  if (measure_what == Measure::requests) {
    proxy = std::make_unique<XRequestProxy>(std::stoi(server.display_name().substr(1)));
    if (!proxy->listening()) return run;
  }
  const std::string log = dir.file("wmhost.log");
  const std::string control = dir.file("wmhost.control");
  unlink(log.c_str());
  unlink(control.c_str());
  if (mkfifo(control.c_str(), 0600) != 0) return run;
  const int control_fd = open(control.c_str(), O_RDWR);
  ProgramOptions o;
  o.env = {{"DISPLAY", proxy ? proxy->display_name() : server.display_name()}};
  // The server is up and idle: its own start-up is behind these.
  const double cpu_before = server_cpu_seconds(server.pid());
  const long waits_before = server_waits(server.pid());
  const auto start = std::chrono::steady_clock::now();
  ChildProcess wm({build_path("tools/wmhost/wmhost"), "-icondir", icon_dir, "-map",
                   source_path("data/system.map"), "-log", log, "-control", control, "--",
                   build_path("launcher/runicons"), desktop.config},
                  {}, o);
  // Looked at every millisecond: the desktops come up in tens of them.
  bool all = false;
  for (int waited = 0; waited < 120000 && !all; ++waited) {
    all = logged_pixmaps(log).size() == static_cast<std::size_t>(desktop.icons);
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.server_cpu_s = server_cpu_seconds(server.pid()) - cpu_before;
  const long waits_after = server_waits(server.pid());
  if (waits_before >= 0 && waits_after >= 0) run.server_wakeups = waits_after - waits_before;
  if (proxy) run.census = proxy->census();
  if (all) {
    run.pixmaps = logged_pixmaps(log);
    if (measure_what == Measure::quality) {
      run.delta_e = measure(display, run.pixmaps, desktop.pictures);
      run.free_cells = free_colour_cells(display, DefaultColormap(display, DefaultScreen(display)));
    }
  }
  const char quit[] = "quit\n";
  const bool told = write(control_fd, quit, sizeof quit - 1) == sizeof quit - 1;
  auto result = wm.wait(std::chrono::seconds(20));
  close(control_fd);
  run.ok = all && told && result && result->exit_status == 0;
  XCloseDisplay(display);
  return run;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? -1 : sum / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The interquartile range in percent of the median.
double spread(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const double q1 = v[v.size() / 4], q3 = v[(3 * v.size()) / 4];
  return 100 * (q3 - q1) / median(v);
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

void print_census_row(const char* mark, const std::string& kind, const RequestKindCount& colour,
                      const RequestKindCount& planar) {
  auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("%s %-42s %6llu %8llu %5llu %6llu | %6llu %8llu %5llu %6llu\n", mark, kind.c_str(),
              u(colour.requests), u(colour.request_bytes), u(colour.replies), u(colour.reply_bytes),
              u(planar.requests), u(planar.request_bytes), u(planar.replies),
              u(planar.reply_bytes));
}

// The requests of both desktops side by side, kind by kind; * marks the kinds that differ.
void print_census(const RequestCensus& colour, const RequestCensus& planar) {
  std::map<std::string, std::pair<RequestKindCount, RequestKindCount>> rows;
  for (const auto& [kind, count] : colour) rows[kind].first = count;
  for (const auto& [kind, count] : planar) rows[kind].second = count;
  std::printf("  %-42s %6s %8s %5s %6s | %6s %8s %5s %6s\n", "request", "colour", "bytes", "reply",
              "bytes", "planar", "bytes", "reply", "bytes");
  RequestKindCount total[2];
  for (const auto& [kind, pair] : rows) {
    const RequestKindCount* both[2] = {&pair.first, &pair.second};
    for (int k = 0; k < 2; ++k) {
      total[k].requests += both[k]->requests;
      total[k].request_bytes += both[k]->request_bytes;
      total[k].replies += both[k]->replies;
      total[k].reply_bytes += both[k]->reply_bytes;
    }
    const bool same = pair.first.requests == pair.second.requests &&
                      pair.first.request_bytes == pair.second.request_bytes &&
                      pair.first.reply_bytes == pair.second.reply_bytes;
    print_census_row(same ? " " : "*", kind, pair.first, pair.second);
  }
  print_census_row(" ", "all", total[0], total[1]);
}

}  // namespace

int main() {
  if (!std::filesystem::is_directory(THEME)) {
    std::fprintf(stderr, "colour_desktop_bench: %s is missing (scripts/install-deps.sh)\n", THEME);
    return 1;
  }
  TempDir dir;
  const std::vector<Rgba> map = read_p3_map(source_path("data/system.map"));
  int status = 0;

  const Desktop small = bake(dir, "quality", theme_pictures(QUALITY_ICONS), map);
  std::printf(
      "%d colour icons of Adwaita's 48x48 pictures (iconfrom, data/system.map), mean ΔE76\n"
      "on screen against the pictures composited over the map's entry 0\n",
      small.icons);
  std::printf("%-10s %10s %10s %8s %14s %12s\n", "screen", "colour", "planar", "ratio",
              "worse icons", "free cells");
  for (int depth : {8, 24}) {
    const DesktopRun colour = run_desktop(depth, dir, small.colour_dir, small, Measure::quality);
    const DesktopRun planar = run_desktop(depth, dir, small.planar_dir, small, Measure::quality);
    if (!colour.ok || !planar.ok || colour.delta_e.size() != planar.delta_e.size()) {
      std::printf("%d bits: failed\n", depth);
      status = 1;
      continue;
    }
    int worse = 0;
    double worst_excess = 0;
    for (std::size_t k = 0; k < colour.delta_e.size(); ++k) {
      // Equal within the rounding of the sums: an icon drawn from its planar images.
      if (colour.delta_e[k] > planar.delta_e[k] + 1e-9) {
        ++worse;
        worst_excess = std::max(worst_excess, colour.delta_e[k] - planar.delta_e[k]);
      }
    }
    const double c = mean(colour.delta_e), p = mean(planar.delta_e);
    std::printf("%-10s %10.2f %10.2f %8.3f %14d %5d of %4d\n", depth == 8 ? "8 bits" : "24 bits", c,
                p, c / p, worse, colour.free_cells, planar.free_cells);
    const double goal = depth == 8 ? EIGHT_BIT_DELTA_E_GOAL : TRUE_COLOUR_DELTA_E_GOAL;
    std::printf("goal: %d bits mean ΔE76 <= %.1f: %.2f: %s\n", depth, goal, c, verdict(c <= goal));
    std::printf(
        "goal: %d bits no icon worse than its planar images: %d worse (by up to %.2f): %s\n", depth,
        worse, worst_excess, verdict(worse == 0));
    if (depth == 8) {
      std::printf(
          "goal: 8 bits at least half of the cells a planar desktop leaves free: %d of %d: "
          "%s\n",
          colour.free_cells, planar.free_cells,
          verdict(2 * colour.free_cells >= planar.free_cells));
    }
  }

  const Desktop large = bake(dir, "timed", theme_pictures(TIMED_ICONS), map);
  for (int depth : {24, 8}) {
    std::printf(
        "\n%d icons at %d bits: what wmhost and runicons send until the last icon is mapped\n",
        large.icons, depth);
    const DesktopRun colour = run_desktop(depth, dir, large.colour_dir, large, Measure::requests);
    const DesktopRun planar = run_desktop(depth, dir, large.planar_dir, large, Measure::requests);
    if (!colour.ok || !planar.ok) status = 1;
    print_census(colour.census, planar.census);
  }
  std::printf(
      "\n%d icons: launch to the last icon mapped, the X server's CPU time and wake-ups per icon;\n"
      "colour and planar desktops alternating for %d rounds: medians, the spread (interquartile\n"
      "range against the median) and each round's colour/planar ratio. Other programs on the\n"
      "machine move the figures: the ratios of pairs run side by side move least.\n",
      large.icons, ROUNDS);
  std::printf("%-8s %-7s %10s %7s | %14s %7s | %10s\n", "screen", "", "time", "spread",
              "server/icon", "spread", "wake-ups");
  for (int depth : {24, 8}) {
    std::vector<double> times[2], cpu[2], wakeups[2], time_ratio, cpu_ratio, wakeup_ratio;
    for (int round = 0; round < ROUNDS; ++round) {
      // Each kind goes first in every other round, so that neither always meets a warmer machine.
      DesktopRun pair[2];
      for (int turn = 0; turn < 2; ++turn) {
        const int planar = (turn + round) % 2;
        pair[planar] = run_desktop(depth, dir, planar ? large.planar_dir : large.colour_dir, large,
                                   Measure::time);
        if (!pair[planar].ok) status = 1;
        times[planar].push_back(pair[planar].ms);
        cpu[planar].push_back(pair[planar].server_cpu_s * 1000 / large.icons);
        wakeups[planar].push_back(static_cast<double>(pair[planar].server_wakeups) / large.icons);
      }
      time_ratio.push_back(pair[0].ms / pair[1].ms);
      cpu_ratio.push_back(pair[0].server_cpu_s / pair[1].server_cpu_s);
      wakeup_ratio.push_back(static_cast<double>(pair[0].server_wakeups) /
                             static_cast<double>(pair[1].server_wakeups));
    }
    const char* screen = depth == 8 ? "8 bits" : "24 bits";
    const char* kinds[2] = {"colour", "planar"};
    for (int k = 0; k < 2; ++k) {
      std::printf("%-8s %-7s %7.1f ms %6.1f%% | %11.3f ms %6.1f%% | %10.2f\n", k ? "" : screen,
                  kinds[k], median(times[k]), spread(times[k]), median(cpu[k]), spread(cpu[k]),
                  median(wakeups[k]));
    }
    const double tr = median(time_ratio), cr = median(cpu_ratio);
    std::printf("%-8s %-7s %9.3fx %6.1f%% | %12.3fx %6.1f%% | %9.3fx\n", "", "ratio", tr,
                spread(time_ratio), cr, spread(cpu_ratio), median(wakeup_ratio));
    std::printf("goal: %d bits colour desktop within %.1fx the planar one: %.3fx: %s\n", depth,
                TIME_RATIO_GOAL, tr, verdict(tr <= TIME_RATIO_GOAL));
    std::printf(
        "goal: %d bits server CPU per colour icon <= per planar icon: %.3f vs %.3f ms, "
        "%.3fx: %s\n",
        depth, median(cpu[0]), median(cpu[1]), cr, verdict(cr <= 1));
  }
  return status;
}
