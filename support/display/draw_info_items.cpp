/*
 * Translates between a DrawInfo and its flat list of tags and values. Parsing accepts groups in
 * any order and bounds each read by the items present; building writes one fixed order.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/display/draw_info_items.h"

namespace {

// Items are 32-bit on the wire; Xlib may hand them over sign-extended in a wider long.
std::uint32_t item32(long item) { return static_cast<std::uint32_t>(item); }

}  // namespace

void draw_info_parse_items(DrawInfo* info, std::span<const long> items) {
  const std::size_t n = std::min(items.size(), DRAW_INFO_READ_ITEMS);
  std::size_t p = 0;
  while (p < n) {
    const std::uint32_t tag = item32(items[p]);
    const bool has_value = p + 1 < n;
    if (tag == DRAW_INFO_TAG_FONT) {
      // A tag in the last position has no value: it is passed over and the field stays as it was.
      if (has_value) info->font_atom = item32(items[p + 1]);
      p += has_value ? 2 : 1;
    } else if (tag == DRAW_INFO_TAG_VERSION) {
      if (has_value) info->version = static_cast<std::uint16_t>(item32(items[p + 1]));
      p += has_value ? 2 : 1;
    } else if (tag == DRAW_INFO_TAG_PENS) {
      if (!has_value) {
        p += 1;
        continue;
      }
      const std::uint32_t count = item32(items[p + 1]);
      p += 2;
      // The count is cut to the items left: with 18 items and the pens starting at 6, a count of
      // 20 takes 12.
      const std::size_t k = std::min<std::size_t>(count, n - p);
      // A count of zero keeps pens from an earlier group.
      if (k == 0) continue;
      auto* pens = static_cast<unsigned long*>(std::malloc(k * sizeof(unsigned long)));
      if (!pens) continue;  // no pens taken; the items after the count are read as tags
      for (std::size_t i = 0; i < k; ++i) pens[i] = item32(items[p + i]);
      // The record must hold null or a malloc array here, since the old pointer is freed.
      std::free(info->pens);
      info->pens = pens;
      info->num_pens = static_cast<std::uint16_t>(k);
      p += k;
    } else {
      // An unknown tag skips one item only, so its value is examined as a tag next.
      p += 1;
    }
  }
}

std::unique_ptr<long[]> draw_info_build_items(const DrawInfo& info, std::size_t* count) {
  const std::size_t pens = info.pens ? info.num_pens : 0;
  // Three tag and value pairs come before the pens; 12 pens make 18 items.
  const std::size_t total = 6 + pens;
  std::unique_ptr<long[]> items(new (std::nothrow) long[total]);
  if (!items) return nullptr;
  items[0] = DRAW_INFO_TAG_VERSION;
  items[1] = info.version;
  items[2] = DRAW_INFO_TAG_FONT;
  items[3] = static_cast<long>(item32(static_cast<long>(info.font_atom)));
  items[4] = DRAW_INFO_TAG_PENS;
  items[5] = static_cast<long>(pens);
  for (std::size_t i = 0; i < pens; ++i) {
    items[6 + i] = static_cast<long>(static_cast<std::uint32_t>(info.pens[i]));
  }
  *count = total;
  return items;
}
