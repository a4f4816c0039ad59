// Colour-image quantizing measured against the peers: for every picture (composited over the
// colour map's entry 0), the mean ΔE76 of our quantizer's image and of pngquant's and
// ImageMagick's at each colour count, our time per icon for quantizing and writing, and the
// peers' time per run (a whole process each), beside iconfrom's as a whole process on the same
// picture; and the darkened selected look's ΔE76 quantized from the normal look's palette, as
// baked, beside its own quantization.
//
// quantize_bench MAP WORKDIR TIMING_LIST < PICTURE_LIST
//   PICTURE_LIST: the pictures measured, one path a line; TIMING_LIST: a file of pictures that
//   are only timed, scaled to 64x64 (the goal's size).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "formats/icon/colour_image_writer.h"
#include "formats/ppm/ppm_reader.h"
#include "palette/colour_quantizer.h"
#include "palette/lab_colour.h"
#include "tools/picture_icons/icon_from_picture.h"
#include "tools/picture_icons/picture_decoder.h"
#include "tools/picture_icons/picture_loader.h"

namespace {

// Colour counts every picture is quantized to. The index k of the sums in main follows this order,
// and each table of the report prints one row per entry.
constexpr int COUNTS[] = {256, 32, 16};

// One way of running a peer. The flag pngquant picks which of the two command lines peer_command
// builds; options is pasted straight before the next argument, so one that is not empty must end
// in a space.
struct Peer {
  const char* name;
  bool pngquant;
  const char* options;
};
// The order matters to the report: entries 0 and 1 must stay the pngquant runs, as the ours/best
// column takes the better of those two and the last table divides by the time of entry 0.
constexpr Peer PEERS[] = {
    {"pngquant", true, ""},
    {"pngquant --nofs", true, "--nofs "},
    {"IM -colors", false, ""},
    {"IM +dither", false, "+dither "},
};

// Builds the shell command for one run. The second peer at 32 colours gives "pngquant --force
// --nofs --output OUT 32 IN", the fourth "/usr/bin/convert IN +dither -colors 32 OUT".
std::string peer_command(const Peer& peer, int colours, const std::string& in,
                         const std::string& out) {
  const std::string n = std::to_string(colours);
  if (peer.pngquant) {
    // Every run writes to the same output file, which exists after the first one; without --force
    // pngquant would refuse to replace it.
    return "pngquant --force " + std::string(peer.options) + "--output " + out + " " + n + " " + in;
  }
  return "/usr/bin/convert " + in + " " + peer.options + "-colors " + n + " " + out;
}

using Clock = std::chrono::steady_clock;

// Loads a picture and flattens it over bg, three bytes a pixel. On failure the result is empty and
// width and height keep the values they had, which the callers rely on to notice it.
std::vector<std::uint8_t> composited_rgb(const std::string& path, const std::uint16_t bg[3],
                                         int& width, int& height,
                                         const PictureRequest& request = {}, bool darken = false) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  RgbaPicture picture;
  const PictureResult result = load_picture(f, request, picture);
  std::fclose(f);
  if (result.status != PictureStatus::ok) return {};
  const PpmPicture flat = composite_picture(picture, bg, darken);
  width = flat.width;
  height = flat.height;
  // Samples are 16 bits wide and are narrowed to bytes here, which keeps their value only up to
  // 255. The background fits because main rescales the map to that maximum first.
  return std::vector<std::uint8_t>(flat.samples.begin(), flat.samples.end());
}

// One byte a pixel: 1 where alpha is exactly 0, otherwise 0, so a pixel of alpha 128 counts as
// opaque. Pass the same request as to composited_rgb, or the mask and the pixels will not line up.
// Empty on failure.
std::vector<std::uint8_t> transparent_mask(const std::string& path,
                                           const PictureRequest& request = {}) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  RgbaPicture picture;
  if (f == nullptr || load_picture(f, request, picture).status != PictureStatus::ok) {
    if (f) std::fclose(f);
    return {};
  }
  std::fclose(f);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(picture.width * picture.height));
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = picture.rgba[4 * i + 3] == 0;
  return mask;
}

// The number of pixels comes from a alone, so b must be at least as long and a must not be empty.
double mean_delta_e(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  const std::size_t n = a.size() / 3;
  for (std::size_t i = 0; i < n; ++i) sum += delta_e76(&a[3 * i], &b[3 * i]);
  return sum / static_cast<double>(n);
}

// Turns palette indices back into pixels, so that a quantized image can be compared with its
// original: index 5 reads palette bytes 15, 16 and 17.
std::vector<std::uint8_t> image_rgb(const ColourImage& image) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.indices.size() * 3);
  for (std::uint8_t index : image.indices) {
    for (int c = 0; c < 3; ++c)
      rgb.push_back(image.palette[3 * index + static_cast<std::size_t>(c)]);
  }
  return rgb;
}

// Packs each pixel into one 24-bit key, so (1, 2, 3) becomes 0x010203, and lets the set drop the
// repeats.
std::size_t distinct_colours(const std::vector<std::uint8_t>& rgb) {
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    seen.insert(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  return seen.size();
}

// Quantizes and writes the colour images of one picture; the seconds it took.
double time_ours(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& mask,
                 int width, int height, int colours, const std::uint16_t bg[3], ColourImage& image,
                 std::FILE* sink) {
  QuantizeRequest request;
  request.rgb = rgb;
  request.transparent = mask;
  request.max_colours = colours;
  for (int c = 0; c < 3; ++c) request.background[c] = static_cast<std::uint8_t>(bg[c]);
  // The request is filled in before the clock starts; the time covers quantizing, one copy of the
  // image and writing it. A failure in either step aborts, so a failed run never enters the sums.
  const auto start = Clock::now();
  if (quantize_colour_image(request, image) != QuantizeStatus::ok) std::abort();
  const ColourImage images[1] = {image};
  if (write_colour_images(sink, width, height, images) != ColourImageStatus::ok) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Measures quality and whole processes on the pictures from standard input, then times our
// quantizer alone on TIMING_LIST, and prints only at the end. Unreadable pictures are skipped in
// both passes; a failing external tool ends the run with 1 and no report.
int main(int argc, char** argv) {
  picture_decoder_find_beside(BENCH_ICONFROM_FILE);
  if (argc != 4) {
    std::cerr << "usage: quantize_bench MAP WORKDIR TIMING_LIST < PICTURE_LIST\n";
    return 2;
  }
  std::FILE* map_file = std::fopen(argv[1], "rb");
  PpmPicture map;
  if (map_file == nullptr || read_ppm(map_file, map) != PpmStatus::ok) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::fclose(map_file);
  // Brings the map to the 0 to 255 scale of the picture bytes; entry 0, its first pixel, then
  // serves as the background below.
  rescale_colour_map(map, 255, nullptr);
  const std::uint16_t bg[3] = {map.samples[0], map.samples[1], map.samples[2]};
  const std::string work = argv[2];
  // Writing to /dev/null keeps the disk's speed out of our times.
  std::FILE* sink = std::fopen("/dev/null", "wb");

  std::vector<std::string> pictures;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) pictures.push_back(line);
  }
  constexpr std::size_t K = std::size(COUNTS);
  constexpr std::size_t P = std::size(PEERS);
  // These are running sums over the pictures, by colour count k and peer p; they become means only
  // when the report divides them by measured.
  double ours_sum[K] = {}, peer_sum[K][P] = {}, ours_time = 0, peer_time[K][P] = {};
  double iconfrom_time[K] = {}, dark_seeded[K] = {}, dark_own[K] = {};
  std::size_t measured = 0, few[K] = {}, exact[K] = {};
  // Progress is rewritten in place with a carriage return, so it is shown only when standard error
  // is a terminal.
  const bool terminal = isatty(2);
  for (const std::string& path : pictures) {
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = composited_rgb(path, bg, width, height);
    if (rgb.empty()) {
      std::cerr << "skipped (unreadable): " << path << "\n";
      continue;
    }
    const std::vector<std::uint8_t> mask = transparent_mask(path);
    // The same picture with darken set; it has the same size, so width and height are written
    // again with equal values.
    const std::vector<std::uint8_t> dark = composited_rgb(path, bg, width, height, {}, true);
    const std::string ppm = work + "/in.ppm", png = work + "/in.png", out = work + "/out.png";
    {
      // The block closes the stream, which flushes it, before pnmtopng opens the file. The maximum
      // of 255 in the header means one byte a sample, just as rgb holds them.
      std::ofstream f(ppm, std::ios::binary);
      f << "P6\n" << width << " " << height << "\n255\n";
      f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    // The peers get the picture already composited, so they quantize the very pixels that ours is
    // measured on.
    if (std::system(("pnmtopng " + ppm + " > " + png + " 2>/dev/null").c_str()) != 0) {
      std::cerr << "pnmtopng failed on " << path << "\n";
      return 1;
    }
    const std::size_t colours = distinct_colours(rgb);
    for (std::size_t k = 0; k < K; ++k) {
      ColourImage image;
      // The image is kept after the timing: its error is taken next, and its palette seeds the
      // dark look below.
      ours_time += time_ours(rgb, mask, width, height, COUNTS[k], bg, image, sink);
      const double ours = mean_delta_e(rgb, image_rgb(image));
      ours_sum[k] += ours;
      // The darkened selected look: from the normal look's palette, and quantized on its own.
      QuantizeRequest dark_request{dark, mask, COUNTS[k], {}};
      for (int c = 0; c < 3; ++c) dark_request.background[c] = static_cast<std::uint8_t>(bg[c]);
      ColourImage dark_image;
      if (quantize_like(dark_request, image, dark_image) != QuantizeStatus::ok) std::abort();
      dark_seeded[k] += mean_delta_e(dark, image_rgb(dark_image));
      // This overwrites dark_image, so the seeded error has to be added before it.
      if (quantize_colour_image(dark_request, dark_image) != QuantizeStatus::ok) std::abort();
      dark_own[k] += mean_delta_e(dark, image_rgb(dark_image));
      // Only a picture with no more colours than allowed can be expected to come out lossless. One
      // with 20 colours counts at 256 and 32 but not at 16.
      if (colours <= static_cast<std::size_t>(COUNTS[k])) {
        ++few[k];
        // Colour differences are never negative, so the mean is 0 only when each pixel matches;
        // the exact comparison is meant.
        if (ours == 0) ++exact[k];
      }
      for (std::size_t p = 0; p < P; ++p) {
        const std::string command = peer_command(PEERS[p], COUNTS[k], png, out);
        // The time includes starting the shell and the process, as it does for iconfrom below, so
        // the two can be compared.
        const auto start = Clock::now();
        if (std::system((command + " 2>/dev/null").c_str()) != 0) {
          std::cerr << PEERS[p].name << " failed on " << path << "\n";
          return 1;
        }
        peer_time[k][p] += std::chrono::duration<double>(Clock::now() - start).count();
        int w = 0, h = 0;
        // The peer's input was already flat, so the background given here has nothing to show
        // through.
        const std::uint16_t none[3] = {0, 0, 0};
        const std::vector<std::uint8_t> theirs = composited_rgb(out, none, w, h);
        // An output that could not be read leaves w and h at 0 and is caught here too, before
        // mean_delta_e would read past a shorter image.
        if (w != width || h != height) {
          std::cerr << PEERS[p].name << " gave another size for " << path << "\n";
          return 1;
        }
        peer_sum[k][p] += mean_delta_e(rgb, theirs);
      }
      // iconfrom reads the map file as given and the same PNG as the peers; its icon is thrown
      // away, while its error messages stay visible.
      const std::string iconfrom = std::string(BENCH_ICONFROM_FILE) + " -map " + argv[1] +
                                   " -colours " + std::to_string(COUNTS[k]) + " " + png +
                                   " >/dev/null";
      const auto start = Clock::now();
      if (std::system(iconfrom.c_str()) != 0) {
        std::cerr << "iconfrom failed on " << path << "\n";
        return 1;
      }
      iconfrom_time[k] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Reached only once every count and peer has succeeded, so all the sums cover the same
    // pictures and share this divisor.
    ++measured;
    if (terminal) std::fprintf(stderr, "\r%zu of %zu pictures", measured, pictures.size());
  }
  if (terminal) std::fprintf(stderr, "\n");

  // Timing alone on the timing list, several rounds for steady figures.
  std::ifstream timing_list(argv[3]);
  double timed = 0, worst = 0;
  std::size_t timed_count = 0;
  for (std::string path; std::getline(timing_list, path);) {
    int width = 0, height = 0;
    const PictureRequest at_64{64, true};
    const std::vector<std::uint8_t> rgb = composited_rgb(path, bg, width, height, at_64);
    if (rgb.empty()) continue;
    // Loaded with the same request as the pixels, so that the mask has their scaled size.
    const std::vector<std::uint8_t> mask = transparent_mask(path, at_64);
    for (int colours : COUNTS) {
      // The fastest of three rounds stands for the picture at this count, which leaves out rounds
      // slowed by other work: 1.9, 1.4 and 1.5 ms add 1.4. The worst figure is therefore the
      // largest of these minima.
      double best = 1e9;
      for (int round = 0; round < 3; ++round) {
        ColourImage image;
        best = std::min(best, time_ours(rgb, mask, width, height, colours, bg, image, sink));
      }
      timed += best;
      worst = std::max(worst, best);
      // Counts pairs of picture and colour count, so ten readable pictures give 30.
      ++timed_count;
    }
  }

  std::printf("%zu pictures composited over entry 0 (%u %u %u); mean ΔE76 against the original\n",
              measured, bg[0], bg[1], bg[2]);
  std::printf("%-8s %8s", "colours", "ours");
  for (const Peer& peer : PEERS) std::printf(" %16s", peer.name);
  std::printf(" %12s %s\n", "ours/best", "  lossless (of the pictures with <= N colours)");
  for (std::size_t k = 0; k < K; ++k) {
    const double n = static_cast<double>(measured);
    const double ours = ours_sum[k] / n;
    // The better of the two pngquant runs; ImageMagick's are left out of the ratio. With ours at
    // 1.2 and this at 1.5 the column shows 0.80, and below 1 ours is closer. A mean of 0 here
    // prints 0.00 instead of dividing by it.
    double best_pngquant = std::min(peer_sum[k][0], peer_sum[k][1]) / n;
    std::printf("%-8d %8.3f", COUNTS[k], ours);
    for (std::size_t p = 0; p < P; ++p) std::printf(" %16.3f", peer_sum[k][p] / n);
    std::printf(" %12.2f   %zu of %zu\n", best_pngquant > 0 ? ours / best_pngquant : 0.0, exact[k],
                few[k]);
  }
  std::printf(
      "the darkened selected look, mean ΔE76: seeded from the normal look's palette (as baked) and "
      "quantized on its own\n");
  for (std::size_t k = 0; k < K; ++k) {
    const double n = static_cast<double>(measured);
    std::printf("  %3d colours: seeded %.3f, own %.3f\n", COUNTS[k], dark_seeded[k] / n,
                dark_own[k] / n);
  }
  // ours_time holds one run for each picture at each count, hence the division by measured * K;
  // 1e3 turns seconds into milliseconds.
  std::printf("time per icon, quantizing and writing: ours %.3f ms (the pictures above, 48x48)\n",
              1e3 * ours_time / static_cast<double>(measured * K));
  // An empty list, or one with no readable picture, leaves nothing to divide by, so the line is
  // dropped.
  if (timed_count > 0) {
    std::printf("  64x64: ours %.3f ms mean, %.3f ms worst over %zu runs (goal <= 2 ms)\n",
                1e3 * timed / static_cast<double>(timed_count), 1e3 * worst, timed_count);
  }
  std::printf("whole processes per picture, the same pictures (goal: iconfrom <= pngquant)\n");
  // Unlike ours_time, the process times are kept apart by colour count, so each sum holds one run
  // a picture.
  const double runs = static_cast<double>(measured);
  for (std::size_t k = 0; k < K; ++k) {
    std::printf("  %3d colours: iconfrom %.2f ms;", COUNTS[k], 1e3 * iconfrom_time[k] / runs);
    for (std::size_t p = 0; p < P; ++p)
      std::printf(" %s %.2f ms;", PEERS[p].name, 1e3 * peer_time[k][p] / runs);
    // Both sums cover the same number of runs, so their ratio needs no division by it.
    std::printf(" iconfrom/pngquant %.2f\n", iconfrom_time[k] / peer_time[k][0]);
  }
  return 0;
}
