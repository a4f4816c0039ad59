/*
 * Produces the pieces of an icon file for a stream that is only appended to, so the calls have to
 * come in file order. The header's marks announce which texts and drawer parts follow, so header
 * and tail need the same type and options. Palette indices become bit planes through a row packer
 * picked at run time. Several threads can share the packing, while the calling thread alone
 * writes, which keeps the planes in order.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "common/instruction_set.h"
#include "common/thread_count.h"
#include "formats/icon/icon_writer.h"

#if ORVEX_X86
#include <immintrin.h>
#endif

namespace {

// A block of the file filled field by field at the layout's offsets, most significant byte first,
// then written in one go.
template <std::size_t N>
class Block {
 public:
  template <std::size_t Offset>
  void u8(std::uint32_t value) {
    // Offsets are template arguments, so a field that does not fit stops the build instead of
    // writing past the array.
    static_assert(Offset + 1 <= N, "field beyond its block");
    bytes_[Offset] = static_cast<unsigned char>(value);
  }
  template <std::size_t Offset>
  void u16(std::uint32_t value) {
    static_assert(Offset + 2 <= N, "field beyond its block");
    bytes_[Offset] = static_cast<unsigned char>(value >> 8);
    bytes_[Offset + 1] = static_cast<unsigned char>(value);
  }
  template <std::size_t Offset>
  void u32(std::uint32_t value) {
    static_assert(Offset + 4 <= N, "field beyond its block");
    u16<Offset>(value >> 16);
    u16<Offset + 2>(value);
  }
  void write(std::FILE* stream) const { std::fwrite(bytes_.data(), 1, N, stream); }

 private:
  std::array<unsigned char, N> bytes_{};  // fields not set are 0
};

std::uint32_t mark_if(bool present) { return present ? PRESENT_MARK : 0; }

void write_drawer_record(std::FILE* stream) {
  using D = DrawerRecordLayout;
  Block<DRAWER_RECORD_SIZE> b;
  b.u16<D::win_left>(50);
  b.u16<D::win_top>(50);
  b.u16<D::win_width>(400);
  b.u16<D::win_height>(100);
  b.u8<D::pen_a>(0xFF);
  b.u8<D::pen_b>(0xFF);
  b.u32<D::event_flags>(0);
  b.u32<D::window_flags>(0x0240027F);
  b.u32<D::window_ref_1>(0);
  b.u32<D::window_ref_2>(0);
  b.u32<D::window_ref_3>(PRESENT_MARK);
  b.u32<D::window_ref_4>(0);
  b.u32<D::window_ref_5>(0);
  b.u16<D::win_min_width>(90);
  b.u16<D::win_min_height>(40);
  b.u16<D::win_max_width>(0xFFFF);
  b.u16<D::win_max_height>(0xFFFF);
  b.u16<D::window_kind>(1);
  b.u32<D::drawer_x>(0);
  b.u32<D::drawer_y>(0);
  b.write(stream);
}

// Bit p of eight index bytes, the first byte in bit 7. Each byte's bit lands on its own position
// of the product, so nothing carries into the top byte.
std::uint8_t pack_plane_byte(const std::uint8_t* pixels, int p) {
  std::uint64_t v;
  std::memcpy(&v, pixels, sizeof v);
  // After the swap the first pixel is in the lowest byte, as a little-endian load leaves it; the
  // multiplication below depends on that.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  // The first pixel's bit, at position 0, is moved to 63 by the factor's top bit; the eighth's, at
  // 56, stays there through the factor's lowest bit. If just those two pixels have bit p set, the
  // result is 0x81.
  const std::uint64_t bits = (v >> p) & 0x0101010101010101ULL;
  return static_cast<std::uint8_t>((bits * 0x8040201008040201ULL) >> 56);
}

// Loads eight indices per step, so stride has to be a multiple of 8 or the last load would run
// past the row.
void pack_row_portable(const std::uint8_t* row, std::size_t stride, int p, std::uint8_t* out) {
  for (std::size_t x = 0; x < stride; x += 8) *out++ = pack_plane_byte(row + x, p);
}

#if ORVEX_X86
// 16 pixels at a time: each group of eight is put in reverse order (the words of each half
// reversed, then the bytes of each word swapped), bit p moved to each byte's top bit (a 16-bit
// shift by at most 7 cannot carry a low byte's bit into the top bit of the high byte), and the
// top bits gathered, the first pixel of each group in bit 7.
void pack_row_sse2(const std::uint8_t* row, std::size_t stride, int p, std::uint8_t* out) {
  const __m128i shift = _mm_cvtsi32_si128(7 - p);
  std::size_t x = 0;
  for (; x + 16 <= stride; x += 16, out += 2) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const auto mask = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_sll_epi16(v, shift)));
    std::memcpy(out, &mask, sizeof mask);  // x86 is little-endian: first group first
  }
  if (x < stride) pack_row_portable(row + x, stride - x, p, out);
}

// 32 pixels at a time; each group of eight is put in reverse order first, so the gathered top
// bits come out with the first pixel in bit 7.
__attribute__((target("avx2"))) void pack_row_avx2(const std::uint8_t* row, std::size_t stride,
                                                   int p, std::uint8_t* out) {
  // The shuffle works within each 128-bit half, so the pattern appears twice with indices 0 to 15.
  // This function is compiled for AVX2 whatever the rest of the build targets, so it may be called
  // only after plane_packer_supported has agreed.
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m128i shift = _mm_cvtsi32_si128(7 - p);
  std::size_t x = 0;
  for (; x + 32 <= stride; x += 32, out += 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    v = _mm256_sll_epi16(_mm256_shuffle_epi8(v, reverse), shift);
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    std::memcpy(out, &mask, sizeof mask);  // x86 is little-endian: first group first
  }
  if (x < stride) pack_row_sse2(row + x, stride - x, p, out);
}
#endif

using PackRow = void (*)(const std::uint8_t*, std::size_t, int, std::uint8_t*);

// Does not look at the processor; the caller has to have checked support first. Builds for
// processors other than x86 get the portable packer for every value.
PackRow pack_row_for(PlanePacker packer) {
  switch (packer) {
#if ORVEX_X86
    case PlanePacker::sse2:
      return pack_row_sse2;
    case PlanePacker::avx2:
      return pack_row_avx2;
#else
    case PlanePacker::sse2:
    case PlanePacker::avx2:
      break;
#endif
    case PlanePacker::portable:
      break;
  }
  return pack_row_portable;
}

// The plane data goes out in pieces of about this size, one fwrite each.
constexpr std::size_t PLANE_CHUNK = std::size_t{1} << 18;

}  // namespace

bool plane_packer_supported(PlanePacker packer) {
  switch (packer) {
    case PlanePacker::portable:
      return true;
    case PlanePacker::sse2:
      return instruction_set_supported(InstructionSet::sse2);
    case PlanePacker::avx2:
      return instruction_set_supported(InstructionSet::avx2);
  }
  return false;
}

PlanePacker best_plane_packer() {
  // Worked out once, on the first call, even if several threads arrive together. AVX2 is tried
  // first, so the widest supported packer wins.
  static const PlanePacker best = [] {
    for (PlanePacker p : {PlanePacker::avx2, PlanePacker::sse2}) {
      if (plane_packer_supported(p)) return p;
    }
    return PlanePacker::portable;
  }();
  return best;
}

void put_be16(std::FILE* stream, std::uint32_t value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value)};
  std::fwrite(bytes, 1, sizeof bytes, stream);
}

void put_be32(std::FILE* stream, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  std::fwrite(bytes, 1, sizeof bytes, stream);
}

void write_icon_header(std::FILE* stream, IconType type, int image_count, int width, int height,
                       std::optional<std::string_view> default_tool,
                       std::optional<ToolTypes> tool_types,
                       std::optional<std::string_view> tool_window, int stack_size) {
  const bool drawer = icon_type_has_drawer(type);
  using H = IconHeaderLayout;
  Block<ICON_HEADER_SIZE> b;
  b.u16<H::magic>(ICON_MAGIC);
  b.u16<H::version>(1);
  b.u32<H::next_ref>(0);
  b.u16<H::box_left>(0);
  b.u16<H::box_top>(0);
  b.u16<H::box_width>(static_cast<std::uint32_t>(width));
  b.u16<H::box_height>(static_cast<std::uint32_t>(height));
  b.u16<H::box_flags>(static_cast<std::uint32_t>(image_count) | 4);
  b.u16<H::box_activation>(3);
  b.u16<H::box_kind>(1);
  b.u32<H::image_ref>(PRESENT_MARK);
  b.u32<H::select_image_ref>(mark_if(image_count == 2));
  b.u32<H::text_ref>(0);
  b.u32<H::exclude_mask>(0);
  b.u32<H::special_ref>(0);
  b.u16<H::box_id>(0);
  b.u32<H::user_data>(1);
  b.u8<H::icon_type>(static_cast<std::uint32_t>(type));
  b.u8<H::pad>(0);
  // The marks test for presence, not length: an empty text or list is still announced, and
  // write_icon_tail still writes its count, so the two stay in step.
  b.u32<H::default_tool_ref>(mark_if(default_tool.has_value()));
  b.u32<H::tool_types_ref>(mark_if(tool_types.has_value()));
  b.u32<H::position_x>(0x80000000);
  b.u32<H::position_y>(0x80000000);
  b.u32<H::drawer_ref>(mark_if(drawer));
  b.u32<H::tool_window_ref>(mark_if(tool_window.has_value()));
  b.u32<H::stack_size>(static_cast<std::uint32_t>(stack_size));
  b.write(stream);
  if (drawer) write_drawer_record(stream);
}

void write_image_header(std::FILE* stream, int width, int height, int depth) {
  using I = ImageHeaderLayout;
  Block<IMAGE_HEADER_SIZE> b;
  b.u16<I::img_left>(0);
  b.u16<I::img_top>(0);
  b.u16<I::img_width>(static_cast<std::uint32_t>(width));
  b.u16<I::img_height>(static_cast<std::uint32_t>(height));
  b.u16<I::img_depth>(static_cast<std::uint32_t>(depth));
  b.u32<I::img_data_ref>(PRESENT_MARK);
  // One bit per stored plane: depth 3 gives 7, depth 8 gives 255. With a fill of 0, plane p then
  // supplies index bit p in planar_pixel_index.
  b.u8<I::plane_mask>((1u << depth) - 1);
  b.u8<I::plane_fill>(0);
  b.u32<I::next_image_ref>(0);
  b.write(stream);
}

// Packs in phases, one per chunk of one plane, plane 0 first. The threads share a phase's rows and
// meet at a barrier; the calling thread then writes that chunk while the helpers start the next.
// Returns without writing when a size is not positive or the stride is below 8.
void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth, PlanePacker packer, int threads) {
  if (stride <= 0 || height <= 0 || depth <= 0) return;
  const std::size_t row = static_cast<std::size_t>(stride);
  // Whole groups of eight pixels; a stride from an IndexedImage is a multiple of 16.
  const std::size_t plane_row = row / 8;
  if (plane_row == 0) return;
  const PackRow pack =
      pack_row_for(plane_packer_supported(packer) ? packer : PlanePacker::portable);
  const std::size_t rows = static_cast<std::size_t>(height);
  // Rows missing from a short buffer are written as 0 so that the file keeps its layout.
  const std::size_t present = std::min(rows, indices.size() / row);
  const auto pack_rows = [&](int p, std::size_t y0, std::size_t n, std::uint8_t* out) {
    for (std::size_t y = y0; y < y0 + n; ++y, out += plane_row) {
      if (y < present) {
        // The length is rounded down to whole groups of eight, as the packers require, so up to
        // seven trailing indices of a row can be left out.
        pack(indices.data() + y * row, plane_row * 8, p, out);
      } else {
        std::memset(out, 0, plane_row);
      }
    }
  };
  // At least one row, even when a single row is larger than a chunk. A stride of 640 gives 80
  // bytes a row and 3276 rows a chunk; with height 4000 and depth 3 that is two chunks per plane
  // and six phases.
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, PLANE_CHUNK / plane_row);
  const std::size_t chunks_per_plane = (rows + rows_per_chunk - 1) / rows_per_chunk;
  const std::size_t phases = chunks_per_plane * static_cast<std::size_t>(depth);
  constexpr std::size_t BAND_BYTES = std::size_t{1} << 13;
  const std::size_t band = std::max<std::size_t>(1, BAND_BYTES / plane_row);
  const std::size_t chunk_bytes = std::min(rows, rows_per_chunk) * plane_row;
  threads = std::max(threads, 1);
  // Two buffers let one be packed while the other is written; a single thread needs just the
  // first.
  std::vector<std::uint8_t> chunks[2] = {std::vector<std::uint8_t>(chunk_bytes),
                                         std::vector<std::uint8_t>(threads > 1 ? chunk_bytes : 0)};
  std::vector<std::atomic<std::size_t>> next(phases);
  std::barrier chunk_done(threads);
  const auto work = [&](bool writer) {
    for (std::size_t k = 0; k < phases; ++k) {
      // With the numbers above, phase 3 is plane 1 from row 3276, with the 724 rows that are left.
      const int p = static_cast<int>(k / chunks_per_plane);
      const std::size_t first = k % chunks_per_plane * rows_per_chunk;
      const std::size_t count = std::min(rows_per_chunk, rows - first);
      // Phase k + 1 fills the other buffer while phase k is being written. Phase k + 2 reuses this
      // one, but starts only after the writer has finished its fwrite and reached the barrier of
      // phase k + 1.
      std::uint8_t* buffer = chunks[threads > 1 ? k & 1 : 0].data();
      // Threads claim bands until the counter reaches count; overshoot does no harm. Relaxed order
      // is enough because the counter only hands out rows, and the barrier makes the packed bytes
      // visible to the writer.
      for (std::size_t y; (y = next[k].fetch_add(band, std::memory_order_relaxed)) < count;) {
        pack_rows(p, first + y, std::min(band, count - y), buffer + y * plane_row);
      }
      chunk_done.arrive_and_wait();
      if (writer) std::fwrite(buffer, 1, count * plane_row, stream);
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is the remaining one, so the image is written even if no helper starts.
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, false);
    } catch (const std::system_error&) {
      chunk_done.arrive_and_drop();  // one fewer to wait for at every chunk
    }
  }
  work(true);
  for (auto& h : helpers) h.join();
}

void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth, PlanePacker packer) {
  const std::size_t pixels =
      stride > 0 && height > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)
                               : 0;
  write_image_planes(stream, indices, stride, height, depth, packer, threads_for_pixels(pixels));
}

void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth) {
  write_image_planes(stream, indices, stride, height, depth, best_plane_packer());
}

// The text "abc" goes out as 00 00 00 04, the three letters and a zero byte; icon_read_text reads
// that zero as part of the counted bytes.
void write_string(std::FILE* stream, std::string_view text) {
  put_be32(stream, static_cast<std::uint32_t>(text.size() + 1));
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc(0, stream);
}

void write_icon_tail(std::FILE* stream, IconType type, std::optional<std::string_view> default_tool,
                     std::optional<ToolTypes> tool_types,
                     std::optional<std::string_view> tool_window) {
  // The texts carry no label, so a reader tells them apart by this order and the header's marks.
  if (default_tool) write_string(stream, *default_tool);
  if (tool_types) {
    // Two entries give 12, which icon_read_tool_types turns back into 12 / 4 - 1 = 2; an empty
    // list gives 4 and no texts.
    put_be32(stream, static_cast<std::uint32_t>(4 * (tool_types->size() + 1)));
    for (std::string_view entry : *tool_types) write_string(stream, entry);
  }
  if (tool_window) write_string(stream, *tool_window);
  // The same test decides on the drawer record after the header, so one type gives both parts or
  // neither.
  if (icon_type_has_drawer(type)) {
    using E = DrawerExtensionLayout;
    Block<DRAWER_EXTENSION_SIZE> b;
    b.u32<E::drawer_flags>(0);
    b.u16<E::drawer_view>(0);
    b.write(stream);
  }
}
