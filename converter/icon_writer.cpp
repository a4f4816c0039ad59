/*
 * Writes an icon file to a stdio stream field by field, high byte first, so the result does not
 * depend on the host's byte order. A caller writes the icon header, then a header and bit planes
 * for each image, then the tail. Header and tail must get the same type and optional arguments,
 * because the header marks which parts the tail will hold. No function here reports a failed
 * write, so the caller has to look at the stream's error state.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "icon_writer.h"

namespace {

// Keeps only the low 8 bits, which lets the wider writers pass shifted values without masking
// them. The unlocked call takes no stream lock, so no other thread may use the stream meanwhile.
void put_u8(std::FILE* stream, std::uint32_t value) { putc_unlocked(value & 0xFF, stream); }

std::uint32_t mark_if(bool present) { return present ? PRESENT_MARK : 0; }

// Bit p of eight index bytes, the first byte in bit 7. Each byte's bit lands on its own position
// of the product, so nothing carries into the top byte.
std::uint8_t pack_plane_byte(const std::uint8_t* pixels, int p) {
  std::uint64_t v;
  std::memcpy(&v, pixels, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  // The shift also moves bits of each neighbouring byte in; the mask drops them and leaves bit p
  // of each pixel at the bottom of its own byte.
  const std::uint64_t bits = (v >> p) & 0x0101010101010101ULL;
  // The top byte of the product gathers the eight bits: with p = 0, pixels 1, 0, 0, 0, 0, 0, 0, 1
  // give 0x81.
  return static_cast<std::uint8_t>((bits * 0x8040201008040201ULL) >> 56);
}

// Emits 56 bytes of fixed values; the order and width of the calls are the record's layout.
void write_drawer_record(std::FILE* stream) {
  put_be16(stream, 50);            // win_left
  put_be16(stream, 50);            // win_top
  put_be16(stream, 400);           // win_width
  put_be16(stream, 100);           // win_height
  put_u8(stream, 0xFF);            // pen_a
  put_u8(stream, 0xFF);            // pen_b
  put_be32(stream, 0);             // event_flags
  put_be32(stream, 0x0240027F);    // window_flags
  put_be32(stream, 0);             // window_ref_1
  put_be32(stream, 0);             // window_ref_2
  put_be32(stream, PRESENT_MARK);  // window_ref_3
  put_be32(stream, 0);             // window_ref_4
  put_be32(stream, 0);             // window_ref_5
  put_be16(stream, 90);            // win_min_width
  put_be16(stream, 40);            // win_min_height
  put_be16(stream, 0xFFFF);        // win_max_width
  put_be16(stream, 0xFFFF);        // win_max_height
  put_be16(stream, 1);             // window_kind
  put_be32(stream, 0);             // drawer_x
  put_be32(stream, 0);             // drawer_y
}

}  // namespace

void put_be16(std::FILE* stream, std::uint32_t value) {
  put_u8(stream, value >> 8);
  put_u8(stream, value);
}

void put_be32(std::FILE* stream, std::uint32_t value) {
  put_be16(stream, value >> 16);
  put_be16(stream, value);
}

// Emits 78 bytes, plus the drawer record when the type has a drawer. The 16-bit fields keep only
// the low half of what they are given, so width and height must already fit.
void write_icon_header(std::FILE* stream, IconType type, int image_count, int width, int height,
                       std::optional<std::string_view> default_tool,
                       std::optional<ToolTypes> tool_types,
                       std::optional<std::string_view> tool_window, int stack_size) {
  const bool drawer = icon_type_has_drawer(type);
  put_be16(stream, ICON_MAGIC);
  put_be16(stream, 1);  // version
  put_be32(stream, 0);  // next_ref
  put_be16(stream, 0);  // box_left
  put_be16(stream, 0);  // box_top
  put_be16(stream, static_cast<std::uint32_t>(width));
  put_be16(stream, static_cast<std::uint32_t>(height));
  // One image gives 5 here and two give 6; only a count of exactly 2 marks the second image
  // reference below.
  put_be16(stream, static_cast<std::uint32_t>(image_count) | 4);  // box_flags
  put_be16(stream, 3);                                            // box_activation
  put_be16(stream, 1);                                            // box_kind
  put_be32(stream, PRESENT_MARK);                                 // image_ref
  put_be32(stream, mark_if(image_count == 2));
  put_be32(stream, 0);  // text_ref
  put_be32(stream, 0);  // exclude_mask
  put_be32(stream, 0);  // special_ref
  put_be16(stream, 0);  // box_id
  put_be32(stream, 1);  // user_data
  put_u8(stream, static_cast<std::uint32_t>(type));
  put_u8(stream, 0);  // pad
  put_be32(stream, mark_if(default_tool.has_value()));
  put_be32(stream, mark_if(tool_types.has_value()));
  put_be32(stream, 0x80000000);  // position_x
  put_be32(stream, 0x80000000);  // position_y
  put_be32(stream, mark_if(drawer));
  put_be32(stream, mark_if(tool_window.has_value()));
  put_be32(stream, static_cast<std::uint32_t>(stack_size));
  if (drawer) write_drawer_record(stream);
}

// Emits 20 bytes. The plane mask has one bit per plane, so depth 3 gives 7 and depth 8 gives 0xFF.
void write_image_header(std::FILE* stream, int width, int height, int depth) {
  put_be16(stream, 0);  // img_left
  put_be16(stream, 0);  // img_top
  put_be16(stream, static_cast<std::uint32_t>(width));
  put_be16(stream, static_cast<std::uint32_t>(height));
  put_be16(stream, static_cast<std::uint32_t>(depth));
  put_be32(stream, PRESENT_MARK);     // img_data_ref
  put_u8(stream, (1u << depth) - 1);  // plane_mask
  put_u8(stream, 0);                  // plane_fill
  put_be32(stream, 0);                // next_image_ref
}

// Writes whole planes one after another, lowest bit first, each with its rows from top to bottom.
// With stride 16, height 10 and depth 3 that is 2 bytes a row, 20 a plane and 60 in all. If only
// 100 indices are given, 6 full rows are present and the other 4 come out as zeros in each plane.
void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth) {
  if (stride <= 0 || height <= 0) return;
  const std::size_t row = static_cast<std::size_t>(stride);
  // Rows missing from a short buffer are written as 0 so that the file keeps its layout.
  const std::size_t present = std::min(static_cast<std::size_t>(height), indices.size() / row);
  for (int p = 0; p < depth; ++p) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      for (std::size_t x = 0; x + 8 <= row; x += 8) {
        putc_unlocked(y < present ? pack_plane_byte(indices.data() + y * row + x, p) : 0, stream);
      }
    }
  }
}

// The stored length counts the closing zero byte: "disk" is written as 5, its four characters and
// a 0, and an empty text as 1 and a 0.
void write_string(std::FILE* stream, std::string_view text) {
  put_be32(stream, static_cast<std::uint32_t>(text.size() + 1));
  std::fwrite(text.data(), 1, text.size(), stream);
  put_u8(stream, 0);
}

void write_icon_tail(std::FILE* stream, IconType type, std::optional<std::string_view> default_tool,
                     std::optional<ToolTypes> tool_types,
                     std::optional<std::string_view> tool_window) {
  if (default_tool) write_string(stream, *default_tool);
  if (tool_types) {
    // The list starts with four times one more than the number of entries, so three entries give
    // 16. Each entry then carries its own length.
    put_be32(stream, static_cast<std::uint32_t>(4 * (tool_types->size() + 1)));
    for (std::string_view entry : *tool_types) write_string(stream, entry);
  }
  if (tool_window) write_string(stream, *tool_window);
  if (icon_type_has_drawer(type)) {
    put_be32(stream, 0);  // drawer_flags
    put_be16(stream, 0);  // drawer_view
  }
}
