/*
 * Reads one planar image block: a header whose sizes are checked before any memory is sized from
 * them, then the plane data straight into the image's own allocation. A rejected header leaves its
 * plane data unread in the stream.
 */
#include <array>

#include "formats/icon/icon_alloc.h"
#include "formats/icon/icon_blocks.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"

IconImage* icon_read_image(std::FILE* stream) { return icon_read_image_report(stream, 1, nullptr); }

IconImage* icon_read_image_report(std::FILE* stream, int number, IconLoadReport* report) {
  auto fault = [&](IconLoadFault f, int value = 0) -> IconImage* {
    icon_note_fault(report,
                    {.fault = f, .image = number, .value = static_cast<std::uint32_t>(value)});
    return nullptr;
  };
  std::array<unsigned char, IMAGE_HEADER_SIZE> b{};
  if (!read_block(stream, b)) return fault(IconLoadFault::short_image_header);
  using L = ImageHeaderLayout;
  // Taken as unsigned words, so 0xFFFF is reported as 65535 and fails the upper limit.
  int width = block_u16<L::img_width>(b);
  int height = block_u16<L::img_height>(b);
  int depth = block_u16<L::img_depth>(b);
  if (width < 1 || width > ICON_IMAGE_MAX_SIDE) return fault(IconLoadFault::image_width, width);
  if (height < 1 || height > ICON_IMAGE_MAX_SIDE) return fault(IconLoadFault::image_height, height);
  if (depth < 1 || depth > ICON_IMAGE_MAX_DEPTH) return fault(IconLoadFault::image_depth, depth);
  // An image 33 wide, 10 high and 2 planes deep pads its rows to 48 pixels, or 6 bytes, giving 6 *
  // 10 * 2 = 120 bytes.
  std::size_t data_size = plane_data_size(width, height, depth);
  IconImage* image = icon_image_alloc(data_size);
  if (!image) return fault(IconLoadFault::out_of_memory);
  image->img_left = block_i16<L::img_left>(b);
  image->img_top = block_i16<L::img_top>(b);
  // The limits checked above make these three narrowing casts lossless.
  image->img_width = static_cast<std::int16_t>(width);
  image->img_height = static_cast<std::int16_t>(height);
  image->img_depth = static_cast<std::int16_t>(depth);
  image->plane_mask = block_u8<L::plane_mask>(b);
  image->plane_fill = block_u8<L::plane_fill>(b);
  image->next_image_ref = block_u32<L::next_image_ref>(b);
  // A zero link means that no plane data follows, so reading here would eat into the next block.
  if (block_u32<L::img_data_ref>(b) != 0) {
    image->img_data = icon_image_pixels(image);
    std::size_t got = std::fread(image->img_data, 1, data_size, stream);
    (void)got;  // a short plane read is not a failure; the allocation is zero-filled
  }
  return image;
}
