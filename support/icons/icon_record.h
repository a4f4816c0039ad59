#pragma once
// In-memory form of a loaded icon file. A record owns everything its pointers reach; release it
// with icon_free (icon_loader.h). Each image, each text and the drawer record is one allocation.

#include <cstdint>

// One image: these fixed fields, directly followed in the same allocation by the pixel bytes.
// Planar images (img_depth 1 to 8) hold the plane data as stored in the file; chunky images
// (img_depth -1) hold one colour index per pixel, then transparent index, colours - 1, flags and
// an RGB palette.
struct IconImage {
  std::int16_t img_left;
  std::int16_t img_top;
  std::int16_t img_width;
  std::int16_t img_height;
  std::int16_t img_depth;   // 1..8 planar; -1 chunky
  unsigned char* img_data;  // points just past these fields, or none
  std::uint8_t plane_mask;
  std::uint8_t plane_fill;
  std::uintptr_t next_image_ref;
};

inline constexpr std::int16_t CHUNKY_IMAGE_DEPTH = -1;

struct DrawerRecord {
  std::int16_t win_left;
  std::int16_t win_top;
  std::int16_t win_width;
  std::int16_t win_height;
  std::uint8_t pen_a;
  std::uint8_t pen_b;
  std::uint32_t event_flags;
  std::uint32_t window_flags;
  std::uintptr_t window_ref_1;
  std::uintptr_t window_ref_2;
  std::uintptr_t window_ref_3;
  std::uintptr_t window_ref_4;
  std::uintptr_t window_ref_5;
  std::int16_t win_min_width;
  std::int16_t win_min_height;
  std::uint16_t win_max_width;
  std::uint16_t win_max_height;
  std::uint16_t window_kind;
  std::int32_t drawer_x;
  std::int32_t drawer_y;
  std::uint32_t drawer_flags;  // from the drawer extension; 0 when none was read
  std::uint16_t drawer_view;
};

struct IconRecord {
  std::uint16_t magic;
  std::uint16_t version;
  std::uintptr_t next_ref;
  std::int16_t box_left;
  std::int16_t box_top;
  std::int16_t box_width;
  std::int16_t box_height;
  std::uint16_t box_flags;
  std::uint16_t box_activation;
  std::uint16_t box_kind;
  IconImage* image;         // always present in a record handed out
  IconImage* select_image;  // or none
  std::uintptr_t text_ref;
  std::uint32_t exclude_mask;
  std::uintptr_t special_ref;
  std::uint16_t box_id;
  std::uintptr_t user_data;
  std::uint8_t icon_type;
  char* default_tool;  // or none
  char** tool_types;   // or none; ends with a null entry
  std::int32_t position_x;
  std::int32_t position_y;
  DrawerRecord* drawer;  // or none
  char* tool_window;     // or none
  std::uint32_t stack_size;
};
