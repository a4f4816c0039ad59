/*
 * Builds icon files in memory, piece by piece, as strings of bytes. The Bytes class appends
 * numbers with the most significant byte first, and the free functions use it to make a header, a
 * drawer record, an image, a text or a chunk. A test joins the pieces with + in file order and
 * hands the result to the loader. The field structs carry defaults, so a test names just the
 * fields it is about. Nothing here checks that the pieces agree: a header that announces a part
 * does not add it.
 */
#pragma once
// A tiny writer for icon-file fixtures, so that a test shows which byte matters.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "formats/icon/icon_format.h"

// The append methods return the object itself, so calls chain in file order. The conversions let a
// chain stand where a string or view is expected, but they refer to the object's own buffer: a
// view taken from a temporary Bytes must not outlive the full expression.
class Bytes {
 public:
  // Keeps the low eight bits, which lets callers pass wider values without masking them first.
  Bytes& u8(unsigned v) {
    s_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  // High byte first: 0x0102 gives 01 02. Bits above the sixteenth are lost in u8, so 0xFFFFFFFF is
  // written as FF FF.
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& raw(std::string_view bytes) {
    s_.append(bytes);
    return *this;
  }
  // Appends count copies of the low byte of v.
  Bytes& fill(std::size_t count, unsigned v) {
    s_.append(count, static_cast<char>(v));
    return *this;
  }
  Bytes& bytes(std::initializer_list<unsigned> vs) {
    for (unsigned v : vs) u8(v);
    return *this;
  }
  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }
  operator std::string_view() const { return s_; }
  std::size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// Header fields a fixture may set; every other field gets a distinct value so that a test can
// tell whether it was decoded from the right offset.
struct HeaderFields {
  unsigned magic = ICON_MAGIC;
  unsigned version = 1;
  int box_width = 0x0102;
  int box_height = 0x0304;
  unsigned box_flags = 5;
  unsigned icon_type = 4;
  bool drawer = false;
  bool default_tool = false;
  bool tool_types = false;
  bool tool_window = false;
};

// Writes 78 bytes in which the order of the calls is the layout, so a swapped pair moves every
// later field. The flags for drawer, default tool, tool types and tool window only set a mark
// here; the caller appends the matching data itself.
inline std::string icon_header(const HeaderFields& h) {
  Bytes b;
  b.u16(h.magic).u16(h.version).u32(0x11111111);  // next_ref
  b.u16(0xFFF6).u16(0x0014);                      // box_left -10, box_top 20
  b.u16(static_cast<unsigned>(h.box_width)).u16(static_cast<unsigned>(h.box_height));
  b.u16(h.box_flags).u16(0xA0A1).u16(0xB0B1);                     // activation, kind
  // Bit 2 of box_flags announces the second image: 6 has it, 5 does not. A caller that sets it
  // must append two image blocks.
  b.u32(PRESENT_MARK).u32((h.box_flags & 2) ? PRESENT_MARK : 0);  // image_ref, select_image_ref
  b.u32(0x22222222).u32(0x33333333).u32(0x44444444);              // text_ref, exclude, special
  b.u16(0xC0C1).u32(0x55555555);                                  // box_id, user_data
  b.u8(h.icon_type).u8(0);
  b.u32(h.default_tool ? 7 : 0).u32(h.tool_types ? 1 : 0);  // any non-zero means present
  b.u32(0x80000000).u32(0xFFFFFFFE);                        // position_x, position_y
  // The two marks differ on purpose of the format: presence is any non-zero value, not one special
  // number.
  b.u32(h.drawer ? PRESENT_MARK : 0).u32(h.tool_window ? 0xFFFFFFFF : 0);
  b.u32(0x66666666);  // stack_size
  return b;
}

// Gives a fixed record of 56 bytes. Several values are negative when read as signed, which shows
// up a decoder that reads them unsigned: 0xFFCE is -50, 0xFFD8 is -40 and 0xFFFFFF9C is -100.
inline std::string drawer_record() {
  Bytes b;
  b.u16(50).u16(0xFFCE).u16(400).u16(100).u8(0xFE).u8(0x7F);
  b.u32(0x01020304).u32(0x0240027F);
  b.u32(1).u32(2).u32(PRESENT_MARK).u32(4).u32(5);
  b.u16(90).u16(0xFFD8).u16(0xFFFF).u16(0xFFFE).u16(3);
  b.u32(0xFFFFFF9C).u32(200);
  return b;
}

// With data set to false the header stores a zero reference and image_block adds no plane bytes,
// so the two stay in step.
struct ImageFields {
  unsigned width = 3;
  unsigned height = 2;
  unsigned depth = 2;
  bool data = true;
  unsigned plane_mask = 3;
  unsigned plane_fill = 0;
  unsigned byte = 0;  // every plane byte; 0 means a counting pattern 1, 2, 3, ...
};

inline std::size_t image_data_size(const ImageFields& s) {
  return plane_data_size(static_cast<int>(s.width), static_cast<int>(s.height),
                         static_cast<int>(s.depth));
}

// Twenty bytes, without the planes. The first word is -2 when read as signed.
inline std::string image_header(const ImageFields& s) {
  Bytes b;
  b.u16(0xFFFE).u16(3).u16(s.width).u16(s.height).u16(s.depth);
  b.u32(s.data ? PRESENT_MARK : 0).u8(s.plane_mask).u8(s.plane_fill).u32(0x77777777);
  return b;
}

inline std::string image_block(const ImageFields& s) {
  std::string out = image_header(s);
  if (s.data) {
    std::size_t n = image_data_size(s);
    // The counting pattern starts at 1 and is cut to a byte, so it passes through 0 at the 256th
    // byte. Because 0 selects the pattern, planes of nothing but zeros cannot be asked for.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(s.byte ? s.byte : i + 1));
  }
  return out;
}

// The stored length counts the closing zero byte: "sh" becomes 00 00 00 03, the two letters and
// 00.
inline std::string counted_text(std::string_view text) {
  return Bytes().u32(static_cast<std::uint32_t>(text.size() + 1)).raw(text).u8(0);
}

// The leading number is not the size of the texts but four bytes for each entry and four more for
// an end slot: two entries give 12. Each text then brings its own length.
inline std::string tool_types_block(std::initializer_list<std::string_view> entries) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(4 * (entries.size() + 1)));
  for (auto e : entries) b.raw(counted_text(e));
  return b;
}

// The length leaves out the pad byte that brings odd data to an even size: 7 bytes of data store 7
// and take up 8. The id must have four characters, which is not checked.
inline std::string chunk(std::string_view id, std::string_view data) {
  Bytes b;
  b.raw(id).u32(static_cast<std::uint32_t>(data.size())).raw(data);
  if (data.size() & 1) b.u8(0);
  return b;
}

// Sides are stored less one, so that 1 to 256 fit in a byte: 256 is stored as 255. The data is six
// bytes long.
inline std::string face_chunk(unsigned width, unsigned height) {
  return chunk("FACE", Bytes().u8(width - 1).u8(height - 1).u32(0));
}

struct ImagFields {
  unsigned transparent = 0;
  unsigned colours = 1;  // stored as colours - 1
  unsigned flags = HAS_PALETTE;
  unsigned pixel_compression = 0;
  unsigned palette_compression = 0;
  unsigned bits = 8;
  std::string pixels{};   // stored pixel bytes
  std::string palette{};  // stored palette bytes
  int pixel_size = -1;    // stored size fields; -1: the real sizes
  int palette_size = -1;
};

// Ten header bytes, then pixels, then palette. The sizes are stored less one, and a given size
// replaces the real one so that a test can make the header contradict the data.
inline std::string imag_data(const ImagFields& s) {
  // 65536 pixels are stored as 65535, the most a 16-bit field holds. An empty string wraps round
  // and is stored as 0xFFFF.
  auto stored = [](int given, std::size_t real) {
    return static_cast<unsigned>((given >= 0 ? static_cast<std::size_t>(given) : real) - 1);
  };
  Bytes b;
  b.u8(s.transparent).u8(s.colours - 1).u8(s.flags);
  b.u8(s.pixel_compression).u8(s.palette_compression).u8(s.bits);
  b.u16(stored(s.pixel_size, s.pixels.size())).u16(stored(s.palette_size, s.palette.size()));
  b.raw(s.pixels).raw(s.palette);
  return b;
}

inline std::string imag_chunk(const ImagFields& s) { return chunk("IMAG", imag_data(s)); }

// The outer length counts the four bytes of "ICON" as well as the chunks, hence the + 4. No pad is
// added for an odd payload.
inline std::string container(std::string_view chunks) {
  return Bytes()
      .raw("FORM")
      .u32(static_cast<std::uint32_t>(chunks.size() + 4))
      .raw("ICON")
      .raw(chunks);
}
