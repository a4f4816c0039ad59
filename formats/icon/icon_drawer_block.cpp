/*
 * Decodes the two drawer blocks of an icon file, each read whole into a byte array and then picked
 * apart field by field at the layout's offsets. The first yields a new record that the caller
 * owns; the second, which the loader reaches only after the images and texts, fills two more
 * fields of that same record. A failure in the first is noted in the report and gives null, while
 * a short second block passes without a note.
 */
#include <array>
#include <cstdlib>

#include "formats/icon/icon_blocks.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_format.h"

DrawerRecord* icon_read_drawer(std::FILE* stream, IconLoadReport* report) {
  std::array<unsigned char, DRAWER_RECORD_SIZE> b{};
  if (!read_block(stream, b)) {
    icon_note_fault(report, {.fault = IconLoadFault::short_drawer});
    return nullptr;
  }
  // Zeroed memory leaves drawer_flags and drawer_view at 0 when the extension is never read or is
  // cut short.
  auto* d = static_cast<DrawerRecord*>(std::calloc(1, sizeof(DrawerRecord)));
  if (!d) {
    icon_note_fault(report, {.fault = IconLoadFault::out_of_memory});
    return nullptr;
  }
  using L = DrawerRecordLayout;
  d->win_left = block_i16<L::win_left>(b);
  d->win_top = block_i16<L::win_top>(b);
  d->win_width = block_i16<L::win_width>(b);
  d->win_height = block_i16<L::win_height>(b);
  d->pen_a = block_u8<L::pen_a>(b);
  d->pen_b = block_u8<L::pen_b>(b);
  d->event_flags = block_u32<L::event_flags>(b);
  d->window_flags = block_u32<L::window_flags>(b);
  d->window_ref_1 = block_u32<L::window_ref_1>(b);
  d->window_ref_2 = block_u32<L::window_ref_2>(b);
  d->window_ref_3 = block_u32<L::window_ref_3>(b);
  d->window_ref_4 = block_u32<L::window_ref_4>(b);
  d->window_ref_5 = block_u32<L::window_ref_5>(b);
  d->win_min_width = block_i16<L::win_min_width>(b);
  d->win_min_height = block_i16<L::win_min_height>(b);
  d->win_max_width = block_u16<L::win_max_width>(b);
  d->win_max_height = block_u16<L::win_max_height>(b);
  d->window_kind = block_u16<L::window_kind>(b);
  d->drawer_x = block_i32<L::drawer_x>(b);
  d->drawer_y = block_i32<L::drawer_y>(b);
  return d;
}

void icon_read_drawer_extension(std::FILE* stream, DrawerRecord* drawer) {
  std::array<unsigned char, DRAWER_EXTENSION_SIZE> b{};
  if (!read_block(stream, b)) return;
  drawer->drawer_flags = block_u32<DrawerExtensionLayout::drawer_flags>(b);
  drawer->drawer_view = block_u16<DrawerExtensionLayout::drawer_view>(b);
}
