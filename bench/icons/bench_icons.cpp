#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_icons.h"
#include "icons/icon_format.h"

namespace {

void u8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
void u16(std::string& s, unsigned v) {
  u8(s, v >> 8);
  u8(s, v);
}
void u32(std::string& s, std::uint32_t v) {
  u16(s, v >> 16);
  u16(s, v & 0xFFFF);
}

std::string header(int width, int height) {
  std::string s;
  u16(s, ICON_MAGIC);
  u16(s, 1);
  u32(s, 0);
  u16(s, 0);
  u16(s, 0);
  u16(s, width);
  u16(s, height);
  u16(s, 5);
  u16(s, 3);
  u16(s, 1);
  u32(s, PRESENT_MARK);
  u32(s, 0);
  u32(s, 0);
  u32(s, 0);
  u32(s, 0);
  u16(s, 0);
  u32(s, 1);
  u8(s, 4);
  u8(s, 0);
  u32(s, 0);
  u32(s, 0);
  u32(s, 0x80000000);
  u32(s, 0x80000000);
  u32(s, 0);
  u32(s, 0);
  u32(s, 0);
  return s;
}

std::string image_header(int width, int height, int depth) {
  std::string s;
  u16(s, 0);
  u16(s, 0);
  u16(s, width);
  u16(s, height);
  u16(s, depth);
  u32(s, PRESENT_MARK);
  u8(s, (1u << depth) - 1);
  u8(s, 0);
  u32(s, 0);
  return s;
}

std::string save(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace

std::string write_planar_icon(const std::string& path, int width, int height, int depth) {
  std::string s = header(width, height) + image_header(width, height, depth);
  std::size_t n = plane_data_size(width, height, depth);
  s.reserve(s.size() + n);
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 131 >> 3));
  return save(path, s);
}

std::string write_colour_icon(const std::string& path, bool run_length) {
  const int side = 256;
  std::string pixels;
  if (run_length) {
    // Rows of alternating runs and literals, 8 bits per value.
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; x += 32) {
        u8(pixels, 257 - 16);
        u8(pixels, (x + y) & 0xFF);  // a run of 16
        u8(pixels, 15);              // a literal of 16
        for (int i = 0; i < 16; ++i) u8(pixels, (x * 7 + i * 3 + y) & 0xFF);
      }
    }
  } else {
    for (int i = 0; i < side * side; ++i) u8(pixels, (i * 7) & 0xFF);
  }
  std::string palette;
  for (int i = 0; i < 256 * 3; ++i) u8(palette, i);
  std::string imag;
  u8(imag, 0);
  u8(imag, 255);
  u8(imag, HAS_PALETTE);
  u8(imag, run_length ? 1 : 0);
  u8(imag, 0);
  u8(imag, 8);
  u16(imag, static_cast<unsigned>(pixels.size() - 1));
  u16(imag, static_cast<unsigned>(palette.size() - 1));
  imag += pixels + palette;
  std::string chunks = "FACE";
  u32(chunks, 6);
  u8(chunks, side - 1);
  u8(chunks, side - 1);
  u32(chunks, 0);
  chunks += "IMAG";
  u32(chunks, static_cast<std::uint32_t>(imag.size()));
  chunks += imag;
  if (imag.size() & 1) u8(chunks, 0);
  std::string form = "FORM";
  u32(form, static_cast<std::uint32_t>(chunks.size() + 4));
  form += "ICON" + chunks;
  return save(path, header(side, side) + image_header(1, 1, 1) + std::string(2, '\0') + form);
}
