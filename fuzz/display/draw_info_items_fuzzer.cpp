// The property's items as another client may have set them: every 4 input bytes make one
// 32-bit item, handed over sign-extended in a long as Xlib does. After parsing, the record
// must keep its invariant and the published list must hold exactly what the record says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/display/draw_info_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<long> items;
  for (std::size_t i = 0; i + 4 <= size && items.size() < 64; i += 4) {
    std::int32_t item;
    std::memcpy(&item, data + i, 4);
    items.push_back(item);
  }
  DrawInfo info{};
  draw_info_parse_items(&info, items);
  if ((info.pens == nullptr) != (info.num_pens == 0)) std::abort();
  if (info.num_pens > DRAW_INFO_READ_ITEMS - 2) std::abort();

  std::size_t count = 0;
  auto list = draw_info_build_items(info, &count);
  if (!list || count != 6u + info.num_pens) std::abort();
  for (std::size_t i = 0; i < info.num_pens; ++i) {
    if (static_cast<std::uint32_t>(list[6 + i]) != info.pens[i]) std::abort();
  }
  std::free(info.pens);
  return 0;
}
