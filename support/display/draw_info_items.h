#pragma once
// The draw-info property's tagged list of 32-bit items, in Xlib's format-32 form (one long per
// item): parsing what a reader fetched and building what a publisher sets.

#include <cstddef>
#include <memory>
#include <span>

#include "support/display/draw_info.h"

inline constexpr long DRAW_INFO_TAG_VERSION = 1;
inline constexpr long DRAW_INFO_TAG_PENS = 2;
inline constexpr long DRAW_INFO_TAG_FONT = 4;
// A reader looks at no more than this many items (6 + 12 pens in the published order).
inline constexpr std::size_t DRAW_INFO_READ_ITEMS = 18;

// Takes version, pens and font atom from the items into info. The pens array is allocated with
// malloc; a later pen group replaces (and releases) an earlier one.
void draw_info_parse_items(DrawInfo* info, std::span<const long> items);

// The published list: 1, version, 4, font_atom, 2, num_pens, pens; 6 + num_pens items. None when
// it cannot be allocated.
std::unique_ptr<long[]> draw_info_build_items(const DrawInfo& info, std::size_t* count);
