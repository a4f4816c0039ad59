/*
 * Prints a loaded icon record as labelled lines, with values aligned at column 15. describe_icon
 * goes through the record in a fixed order and hands both images to describe_image, each with its
 * own entry of the load report. Absent parts are printed as "none" rather than left out. Texts
 * pass through print_text, which quotes them.
 */
#include <string>

#include "formats/icon/icon_format.h"
#include "tools/common/text_quote.h"
#include "tools/icondump/icon_description.h"

namespace {

// The range test comes before the table lookup, so a code outside the known types gives "unknown"
// instead of an index outside the table.
const char* type_name(int code) {
  return code >= ICON_DISK && code <= ICON_APPICON ? ICON_TYPE_NAMES[code - 1] : "unknown";
}

// Texts come from the file: anything that is not printable ASCII is shown as \xNN.
void print_text(std::FILE* out, const char* text) { std::fputs(quote_text(text).c_str(), out); }

// The label is padded to 15 columns, the width the other lines reach with literal spaces. Null
// means that the text is absent; an empty text still goes through print_text.
void print_optional_text(std::FILE* out, const char* label, const char* text) {
  std::fprintf(out, "%-15s", label);
  if (text)
    print_text(out, text);
  else
    std::fputs("none", out);
  std::fputc('\n', out);
}

// For run-length data of 5 bits and 1 byte, "pixels" gives "pixels run-length in 5-bit values, 1
// byte". Other compression codes read as raw, and bits is then not shown.
std::string stored_part(const char* what, std::uint8_t compression, int bits, std::size_t bytes) {
  std::string text = std::string(what) + " ";
  if (compression == IMAG_RUN_LENGTH) {
    text += "run-length in " + std::to_string(bits) + "-bit values";
  } else {
    text += "raw";
  }
  return text + ", " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The storage report is used only for colour images, and only when it is marked as accepted. A
// planar image skips it and takes the last line.
void describe_image(std::FILE* out, int number, const IconImage* image,
                    const IconImagStorage& storage) {
  std::fprintf(out, "image %d:       ", number);
  if (!image) {
    std::fputs("none\n", out);
    return;
  }
  std::fprintf(out, "%d x %d at %d,%d, ", image->img_width, image->img_height, image->img_left,
               image->img_top);
  if (image->img_depth == CHUNKY_IMAGE_DEPTH) {
    std::fputs("colour", out);
    if (chunky_has_palette(*image))
      std::fprintf(out, ", %d colours", chunky_colour_count(*image));
    else
      std::fputs(", no palette", out);
    if (chunky_has_transparent(*image))
      std::fprintf(out, ", transparent index %d", chunky_transparent_index(*image));
    std::fputc('\n', out);
    if (storage.accepted) {
      std::string parts = stored_part("pixels", storage.pixel_compression, storage.bits_per_pixel,
                                      storage.pixel_bytes);
      // The palette part is added only when the image has a palette; its run-length values are
      // given as 8 bits wide.
      if (chunky_has_palette(*image))
        parts +=
            "; " + stored_part("palette", storage.palette_compression, 8, storage.palette_bytes);
      std::fprintf(out, "               %s\n", parts.c_str());
    }
    return;
  }
  std::fprintf(out, "planar, depth %d, plane mask 0x%02x, fill 0x%02x%s\n", image->img_depth,
               image->plane_mask, image->plane_fill, image->img_data ? "" : ", no pixel data");
}

}  // namespace

void describe_icon(std::FILE* out, const char* path, const IconRecord& icon,
                   const IconLoadReport& report) {
  std::fprintf(out, "icon file:     %s\n", path);
  std::fprintf(out, "type:          %d (%s)\n", icon.icon_type, type_name(icon.icon_type));
  std::fprintf(out, "version:       %d\n", icon.version);
  std::fprintf(out, "box:           %d x %d at %d,%d\n", icon.box_width, icon.box_height,
               icon.box_left, icon.box_top);
  // This text follows the flag bit alone, while the image 2 line follows the pointer, so the two
  // are separate evidence.
  std::fprintf(
      out, "flags:         0x%04x (%s)\n", icon.box_flags,
      (icon.box_flags & BOX_FLAG_SECOND_IMAGE) ? "second image stored" : "one image stored");
  std::fprintf(out, "activation:    %d\n", icon.box_activation);
  std::fprintf(out, "kind:          %d\n", icon.box_kind);
  std::fprintf(out, "position:      %d,%d\n", icon.position_x, icon.position_y);
  describe_image(out, 1, icon.image, report.imag[0]);
  describe_image(out, 2, icon.select_image, report.imag[1]);
  print_optional_text(out, "default tool:", icon.default_tool);
  if (!icon.tool_types) {
    std::fputs("tool types:    none\n", out);
  } else {
    // The list ends with a null pointer. It is counted first because the number is printed above
    // the entries; an empty list prints 0, a null one "none".
    int count = 0;
    while (icon.tool_types[count]) ++count;
    std::fprintf(out, "tool types:    %d\n", count);
    for (int i = 0; i < count; ++i) {
      std::fputs("  ", out);
      print_text(out, icon.tool_types[i]);
      std::fputc('\n', out);
    }
  }
  print_optional_text(out, "tool window:", icon.tool_window);
  if (const DrawerRecord* d = icon.drawer) {
    std::fprintf(out, "drawer:        window %d x %d at %d,%d, min %d x %d, max %u x %u\n",
                 d->win_width, d->win_height, d->win_left, d->win_top, d->win_min_width,
                 d->win_min_height, d->win_max_width, d->win_max_height);
    std::fprintf(out, "               flags 0x%08x, drawer flags 0x%08x, view %u\n",
                 d->window_flags, d->drawer_flags, d->drawer_view);
  } else {
    std::fputs("drawer:        none\n", out);
  }
  std::fprintf(out, "stack size:    %u\n", icon.stack_size);
}
