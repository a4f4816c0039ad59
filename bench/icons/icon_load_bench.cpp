// Load times of large planar and colour-chunk icons, beside a plain read of the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/icons/bench_icons.h"
#include "formats/icon/icon_loader.h"

namespace {

// The process id in the name keeps benchmarks running at the same time from overwriting or
// removing each other's files.
std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/icon_bench_" + std::to_string(getpid()) + "_" + name;
}

// The icon file is written before this loop, so only loading and freeing are timed. Freeing inside
// the loop keeps memory from growing with the iteration count.
void load_loop(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    IconRecord* icon = icon_load_file(path.c_str());
    if (!icon) {
      // SkipWithError only marks the run as failed; the loop has to be left by hand, before the
      // null icon is used.
      state.SkipWithError("icon did not load");
      break;
    }
    benchmark::DoNotOptimize(icon->image->img_data);
    icon_free(icon);
  }
}

void BM_LoadPlanar2000x2000x8(benchmark::State& state) {
  std::string path = write_planar_icon(temp_path("planar"), 2000, 2000, 8);
  load_loop(state, path);
  std::remove(path.c_str());
}

// The baseline for the planar load: opening, reading and closing a file made with the same
// dimensions, without interpreting it.
void BM_ReadSameBytesWithFread(benchmark::State& state) {
  std::string path = write_planar_icon(temp_path("planar_read"), 2000, 2000, 8);
  // The planes alone take 8 x 2000 x 250 = 4,000,000 bytes. The buffer is reused, so its
  // allocation is not timed.
  std::vector<char> buffer(4'000'000 + 98);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
    std::fclose(f);
  }
  std::remove(path.c_str());
}

void BM_LoadColour256x256Raw(benchmark::State& state) {
  std::string path = write_colour_icon(temp_path("colour_raw"), false);
  load_loop(state, path);
  std::remove(path.c_str());
}

void BM_LoadColour256x256RunLength(benchmark::State& state) {
  std::string path = write_colour_icon(temp_path("colour_rle"), true);
  load_loop(state, path);
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_LoadPlanar2000x2000x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameBytesWithFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadColour256x256Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadColour256x256RunLength)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
