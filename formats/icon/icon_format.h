#pragma once
// On-disk layout of icon files (".info"). Every number is big-endian and blocks are packed,
// so each field is read and written on its own at the offsets below, never through a struct
// laid over the bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t ICON_MAGIC = 0xE310;
// Writers put this into every link word whose block follows; readers accept any non-zero value.
inline constexpr std::uint32_t PRESENT_MARK = 0x00123456;

inline constexpr std::size_t ICON_HEADER_SIZE = 78;
inline constexpr std::size_t DRAWER_RECORD_SIZE = 56;
inline constexpr std::size_t DRAWER_EXTENSION_SIZE = 6;
inline constexpr std::size_t IMAGE_HEADER_SIZE = 20;

// Limits a reader enforces.
inline constexpr int ICON_IMAGE_MAX_SIDE = 2000;  // width and height: 1 to 2000
inline constexpr int ICON_IMAGE_MAX_DEPTH = 8;    // depth: 1 to 8
inline constexpr std::uint32_t ICON_TEXT_MAX_LENGTH = 0x100000;
inline constexpr std::uint32_t ICON_TOOL_TYPES_MAX_WORD = 0x400003;
inline constexpr std::int32_t ICON_CONTAINER_MIN_SIZE = 5;

// box_flags bit 1: a second (selected) image follows the first.
inline constexpr std::uint16_t BOX_FLAG_SECOND_IMAGE = 2;

// IconType codes.
enum IconType : int {
  ICON_DISK = 1,
  ICON_DRAWER = 2,
  ICON_TOOL = 3,
  ICON_PROJECT = 4,
  ICON_GARBAGE = 5,
  ICON_DEVICE = 6,
  ICON_KICK = 7,
  ICON_APPICON = 8,
};

// The one table of type names, in the order the programs match and list them.
struct IconTypeName {
  const char* type_name;
  int min_length;  // fewest characters a value must have to select the row
  IconType type;
};
inline constexpr IconTypeName ICON_TYPE_TABLE[8] = {
    {"appicon", 1, ICON_APPICON}, {"device", 2, ICON_DEVICE},   {"disk", 2, ICON_DISK},
    {"drawer", 2, ICON_DRAWER},   {"garbage", 1, ICON_GARBAGE}, {"kick", 1, ICON_KICK},
    {"project", 1, ICON_PROJECT}, {"tool", 1, ICON_TOOL},
};

// The same names indexed by code - 1 (the default icons are "def_<name>.info").
inline constexpr std::array<const char*, 8> ICON_TYPE_NAMES = [] {
  std::array<const char*, 8> names{};
  for (const IconTypeName& row : ICON_TYPE_TABLE) names[row.type - 1] = row.type_name;
  return names;
}();

// What every icon file's name ends in; a program names an object's icon by adding it.
inline constexpr std::string_view ICON_FILE_SUFFIX = ".info";

// Types that carry a drawer record and drawer extension: disk, drawer, garbage, device
// (the codes that are 1 or 2 once the value 4 is cleared).
constexpr bool icon_type_has_drawer(int type) {
  int t = type & ~4;
  return t == 1 || t == 2;
}

// Pixels per stored row: rows are padded to whole 16-pixel words.
constexpr std::int64_t padded_row_pixels(std::int64_t width) { return (width + 15) / 16 * 16; }

// Bytes per plane row.
constexpr std::size_t row_bytes(int width) {
  return static_cast<std::size_t>(padded_row_pixels(width) / 8);
}

// Bits per pixel for a palette of `colours` colours, in the planes and in a colour image alike:
// the smallest d >= 1 with 2^d >= colours, at most 8.
constexpr int palette_depth(int colours) {
  int d = 1;
  while (d < ICON_IMAGE_MAX_DEPTH && (1 << d) < colours) ++d;
  return d;
}

// Bytes of plane data for an image of the given size; for sizes within the limits above the
// result is at most 2,000 * 250 * 8 = 4,000,000.
constexpr std::size_t plane_data_size(int width, int height, int depth) {
  return row_bytes(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(depth);
}

// Field offsets within the header (78 bytes).
struct IconHeaderLayout {
  static constexpr std::size_t magic = 0;              // u16
  static constexpr std::size_t version = 2;            // u16
  static constexpr std::size_t next_ref = 4;           // u32 link
  static constexpr std::size_t box_left = 8;           // i16
  static constexpr std::size_t box_top = 10;           // i16
  static constexpr std::size_t box_width = 12;         // i16
  static constexpr std::size_t box_height = 14;        // i16
  static constexpr std::size_t box_flags = 16;         // u16
  static constexpr std::size_t box_activation = 18;    // u16
  static constexpr std::size_t box_kind = 20;          // u16
  static constexpr std::size_t image_ref = 22;         // u32 link
  static constexpr std::size_t select_image_ref = 26;  // u32 link
  static constexpr std::size_t text_ref = 30;          // u32 link
  static constexpr std::size_t exclude_mask = 34;      // u32
  static constexpr std::size_t special_ref = 38;       // u32 link
  static constexpr std::size_t box_id = 42;            // u16
  static constexpr std::size_t user_data = 44;         // u32
  static constexpr std::size_t icon_type = 48;         // u8
  static constexpr std::size_t pad = 49;               // u8
  static constexpr std::size_t default_tool_ref = 50;  // u32 link
  static constexpr std::size_t tool_types_ref = 54;    // u32 link
  static constexpr std::size_t position_x = 58;        // i32
  static constexpr std::size_t position_y = 62;        // i32
  static constexpr std::size_t drawer_ref = 66;        // u32 link
  static constexpr std::size_t tool_window_ref = 70;   // u32 link
  static constexpr std::size_t stack_size = 74;        // u32
};

// Field offsets within the drawer record (56 bytes).
struct DrawerRecordLayout {
  static constexpr std::size_t win_left = 0;         // i16
  static constexpr std::size_t win_top = 2;          // i16
  static constexpr std::size_t win_width = 4;        // i16
  static constexpr std::size_t win_height = 6;       // i16
  static constexpr std::size_t pen_a = 8;            // u8
  static constexpr std::size_t pen_b = 9;            // u8
  static constexpr std::size_t event_flags = 10;     // u32
  static constexpr std::size_t window_flags = 14;    // u32
  static constexpr std::size_t window_ref_1 = 18;    // u32 link
  static constexpr std::size_t window_ref_2 = 22;    // u32 link
  static constexpr std::size_t window_ref_3 = 26;    // u32 link
  static constexpr std::size_t window_ref_4 = 30;    // u32 link
  static constexpr std::size_t window_ref_5 = 34;    // u32 link
  static constexpr std::size_t win_min_width = 38;   // i16
  static constexpr std::size_t win_min_height = 40;  // i16
  static constexpr std::size_t win_max_width = 42;   // u16
  static constexpr std::size_t win_max_height = 44;  // u16
  static constexpr std::size_t window_kind = 46;     // u16
  static constexpr std::size_t drawer_x = 48;        // i32
  static constexpr std::size_t drawer_y = 52;        // i32
};

// Field offsets within the drawer extension (6 bytes), stored after the texts.
struct DrawerExtensionLayout {
  static constexpr std::size_t drawer_flags = 0;  // u32
  static constexpr std::size_t drawer_view = 4;   // u16
};

// Field offsets within an image header (20 bytes).
struct ImageHeaderLayout {
  static constexpr std::size_t img_left = 0;         // i16
  static constexpr std::size_t img_top = 2;          // i16
  static constexpr std::size_t img_width = 4;        // u16
  static constexpr std::size_t img_height = 6;       // u16
  static constexpr std::size_t img_depth = 8;        // u16
  static constexpr std::size_t img_data_ref = 10;    // u32 link
  static constexpr std::size_t plane_mask = 14;      // u8
  static constexpr std::size_t plane_fill = 15;      // u8
  static constexpr std::size_t next_image_ref = 16;  // u32 link
};

// Chunk container: "FORM", i32 size (bytes after the size field, type word included), "ICON".
inline constexpr char CONTAINER_MARK[4] = {'F', 'O', 'R', 'M'};
inline constexpr char CONTAINER_TYPE[4] = {'I', 'C', 'O', 'N'};
inline constexpr std::size_t CONTAINER_HEADER_SIZE = 12;
inline constexpr std::size_t CHUNK_HEADER_SIZE = 8;  // id, u32 length
inline constexpr char CHUNK_FACE[4] = {'F', 'A', 'C', 'E'};
inline constexpr char CHUNK_IMAG[4] = {'I', 'M', 'A', 'G'};
inline constexpr std::size_t FACE_MIN_LENGTH = 6;
inline constexpr std::size_t IMAG_HEADER_SIZE = 10;

// "IMAG" header offsets and flags.
struct ImagHeaderLayout {
  static constexpr std::size_t transparent_index = 0;     // u8
  static constexpr std::size_t colours_minus_1 = 1;       // u8
  static constexpr std::size_t imag_flags = 2;            // u8
  static constexpr std::size_t pixel_compression = 3;     // u8
  static constexpr std::size_t palette_compression = 4;   // u8
  static constexpr std::size_t bits_per_pixel = 5;        // u8
  static constexpr std::size_t pixel_size_minus_1 = 6;    // u16
  static constexpr std::size_t palette_size_minus_1 = 8;  // u16
};
inline constexpr std::uint8_t HAS_TRANSPARENT = 1;
inline constexpr std::uint8_t HAS_PALETTE = 2;
inline constexpr int IMAG_MAX_COLOURS = 256;
// "IMAG" size fields hold the stored byte count - 1 in 16 bits.
inline constexpr std::size_t IMAG_MAX_STORED_BYTES = 0x10000;

// Pixel and palette compression: raw bytes, or run-length items in a stream of bits, most
// significant bit first. A run-length item is a control byte k: below RUN_REPEAT_CONTROL it is a
// literal of k + 1 values (1 to 128); otherwise one value repeated RUN_REPEAT_BASE - k times (2 to
// 129). Values are bits_per_pixel bits wide (1 to 8); palette values are always 8 bits.
inline constexpr std::uint8_t IMAG_RAW = 0;
inline constexpr std::uint8_t IMAG_RUN_LENGTH = 1;
inline constexpr int RUN_CONTROL_BITS = 8;
inline constexpr int RUN_REPEAT_CONTROL = 128;
inline constexpr int RUN_REPEAT_BASE = 257;
inline constexpr int RUN_LITERAL_MAX = RUN_REPEAT_CONTROL;                   // values
inline constexpr int RUN_REPEAT_MIN = RUN_REPEAT_BASE - 255;                 // 2 copies
inline constexpr int RUN_REPEAT_MAX = RUN_REPEAT_BASE - RUN_REPEAT_CONTROL;  // 129 copies
inline constexpr int RUN_VALUE_MAX_BITS = 8;
inline constexpr int PALETTE_VALUE_BITS = 8;

// "FACE" sides are stored as side - 1 in one byte, which some readers take back as a signed
// number: sides 1 to FACE_MAX_SIDE are the ones every reader agrees on.
inline constexpr int FACE_MAX_SIDE = 127;
