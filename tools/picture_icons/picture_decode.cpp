/*
 * Turns the bytes of a picture into RGBA pixels that fit the requested box, with GdkPixbuf doing
 * the decoding and GIO the uncompressing. decode_picture runs the steps in order: header,
 * uncompressing, contents check, loader, orientation, scaling, copy. The loader calls
 * on_size_prepared in the middle of a write or a close; the handler sets the decoding size or
 * records a refusal in the SizeState, which decode_picture looks at after each of those calls. The
 * byte limits and the contents check come before the loader gets any data.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "tools/picture_icons/picture_contents.h"
#include "tools/picture_icons/picture_decode.h"
#include "tools/picture_icons/picture_header.h"
#include "tools/picture_icons/picture_library.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Library messages may span lines, but a failure's reason is printed as one. Newlines become
// spaces, and those left at the end are dropped.
std::string one_line(const char* text) {
  std::string line = text != nullptr ? text : "cannot be read";
  std::replace(line.begin(), line.end(), '\n', ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Copies the message and leaves the error itself to the caller's ErrorHandle.
PictureResult undecodable(const GError* error) {
  return {PictureStatus::undecodable, 0, one_line(error != nullptr ? error->message : nullptr)};
}

// What the size-prepared handler knew and decided.
struct SizeState {
  // The request and header are filled in before the first write; an empty `refused` means that
  // decoding may go on. The state must outlive the loader, whose signal handler holds a pointer to
  // it.
  PictureRequest request;
  PictureHeader header;
  std::string refused;  // why the picture is too large to decode
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* state = static_cast<SizeState*>(data);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  const bool scalable = format != nullptr && gdk_pixbuf_format_is_scalable(format);
  // Raised to at least 1, so that the target size is not computed from a zero or negative side.
  width = std::max(width, 1);
  height = std::max(height, 1);
  int target_width = 0, target_height = 0;
  picture_target_size(width, height, state->request, target_width, target_height);
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  const bool jpeg = state->header.format == PictureFormat::jpeg;
  // No pixel cap applies to a scalable picture: it is rendered directly at the target size,
  // whatever size it announces.
  if (scalable) {
    // Tested before the plain JPEG case because decoding at a reduced size saves little here: the
    // coefficients of a progressive JPEG are held for the whole picture until its scans are read.
    gdk_pixbuf_loader_set_size(loader, target_width, target_height);
  } else if (jpeg && state->header.progressive && pixels > PICTURE_MAX_PIXELS) {
    state->refused =
        "progressive JPEG of " + picture_pixels_text(width, height, PICTURE_MAX_PIXELS);
  } else if (jpeg && pixels > PICTURE_MAX_JPEG_PIXELS) {
    state->refused = picture_pixels_text(width, height, PICTURE_MAX_JPEG_PIXELS);
  } else if (jpeg) {
    // The JPEG loader decodes at the nearest eighth at or above this size, then scales.
    gdk_pixbuf_loader_set_size(loader, target_width, target_height);
  } else if (pixels > PICTURE_MAX_PIXELS) {
    state->refused = picture_pixels_text(width, height, PICTURE_MAX_PIXELS);
  }
  // A size of 0 makes the loaders give up before they allocate the picture.
  if (!state->refused.empty()) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The picture scaled to its box. A small bitmap scaled up by a whole factor or more keeps the
// edges of its pixels: by nearest neighbour to the largest whole factor that fits, smoothly for
// what is left (pixel art stays crisp; an anti-aliased icon shows its pixels larger instead of
// a blur). Any other scale is smooth.
PixbufHandle scale_to_box(GdkPixbuf* picture, int target_width, int target_height) {
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  // Whole-number division, so shrinking gives 0 and a scale below 2 gives 1; both take the smooth
  // path. From 32x32 to 100x100 the factor is 3: nearest neighbour to 96x96, then smoothly to
  // 100x100.
  const int factor = std::min(target_width / width, target_height / height);
  if (factor < 2 || std::max(width, height) > PICTURE_PIXEL_ART_SIDE) {
    return PixbufHandle(
        gdk_pixbuf_scale_simple(picture, target_width, target_height, GDK_INTERP_BILINEAR));
  }
  PixbufHandle whole(
      gdk_pixbuf_scale_simple(picture, width * factor, height * factor, GDK_INTERP_NEAREST));
  // A null handle from a failed allocation is returned too, and decode_picture reports it as out
  // of memory.
  if (!whole || (width * factor == target_width && height * factor == target_height)) {
    return whole;
  }
  return PixbufHandle(
      gdk_pixbuf_scale_simple(whole.get(), target_width, target_height, GDK_INTERP_BILINEAR));
}

}  // namespace

// Through GIO's converter.
PictureResult uncompress_picture(std::span<const std::uint8_t> bytes,
                                 std::vector<std::uint8_t>& out) {
  // `out` is appended to, not cleared, and may hold part of the picture when an error is returned.
  ConverterHandle converter(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
  for (;;) {
    gsize read = 0, written = 0;
    GError* raw_error = nullptr;
    // The whole input is at hand, so each call is told that no more will come; a stream cut short
    // then ends in a partial-input error instead of a wait for more.
    const GConverterResult result =
        g_converter_convert(G_CONVERTER(converter.get()), bytes.data(), bytes.size(), buffer.data(),
                            buffer.size(), G_CONVERTER_INPUT_AT_END, &read, &written, &raw_error);
    if (result == G_CONVERTER_ERROR) {
      ErrorHandle error(raw_error);
      if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) {
        return {PictureStatus::undecodable, 0, "truncated compressed picture"};
      }
      return undecodable(error.get());
    }
    bytes = bytes.subspan(read);
    // Checked before the piece is appended, so `out` stays within the cap however far a small file
    // would expand.
    if (out.size() + written > PICTURE_MAX_BYTES) {
      return picture_too_large("more than " + std::to_string(PICTURE_MAX_BYTES) +
                               " bytes uncompressed");
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
    if (result == G_CONVERTER_FINISHED) return {};
  }
}

namespace {

// The package that brings a format's loader.
const char* loader_package(PictureFormat format) {
#if defined(__FreeBSD__)
  return format == PictureFormat::svg ? "graphics/librsvg2-rust" : "graphics/gdk-pixbuf2";
#else
  return format == PictureFormat::svg ? "librsvg2-common" : "libgdk-pixbuf-2.0-0";
#endif
}

PictureResult open_loader(PictureFormat format, LoaderHandle& loader) {
  const char* name = picture_format_loader(format);
  // A format without a loader name is left to GdkPixbuf to recognise from the first bytes.
  if (name == nullptr) {
    loader.reset(gdk_pixbuf_loader_new());
    return {};
  }
  GError* raw_error = nullptr;
  loader.reset(gdk_pixbuf_loader_new_with_type(name, &raw_error));
  if (loader) return {};
  ErrorHandle error(raw_error);
  // An unknown type means that the loader is not installed, which the user can mend, so the reason
  // names the package.
  if (g_error_matches(error.get(), GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE)) {
    return {PictureStatus::undecodable, 0,
            std::string("no picture loader for ") + picture_format_mime_type(format) +
                "; install " + loader_package(format)};
  }
  return undecodable(error.get());
}

PictureResult copy_rgba(GdkPixbuf* pixbuf, RgbaPicture& out) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return {PictureStatus::undecodable, 0, "unsupported sample layout"};
  }
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy below steps by the channel count and reads a fourth byte only with alpha, so the two
  // must agree.
  if (channels != (alpha ? 4 : 3)) {
    return {PictureStatus::undecodable, 0, "unsupported sample layout"};
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  for (int y = 0; y < height; ++y) {
    // Rows are found by the rowstride because they may be padded: 5 pixels of 3 channels take 15
    // bytes, but a row may occupy 16.
    const guchar* from = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    std::uint8_t* to = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, from += channels, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = alpha ? from[3] : 255;
    }
  }
  return {};
}

}  // namespace

PictureResult decode_picture(std::span<const std::uint8_t> bytes, const PictureRequest& request,
                             RgbaPicture& out) {
  if (bytes.empty()) return {PictureStatus::undecodable, 0, "empty file"};
  if (bytes.size() > PICTURE_MAX_BYTES) {
    return picture_too_large("more than " + std::to_string(PICTURE_MAX_BYTES) + " bytes");
  }
  SizeState state;
  state.request = request;
  state.header = read_picture_header(bytes);
  // Declared outside the block, as `bytes` goes on pointing into it until decoding ends; the same
  // holds for `kept` below.
  std::vector<std::uint8_t> uncompressed;
  if (state.header.format == PictureFormat::gzip) {
    if (PictureResult result = uncompress_picture(bytes, uncompressed);
        result.status != PictureStatus::ok) {
      return result;
    }
    bytes = uncompressed;
    // Read again so that the later steps, the size handler among them, see the format of the inner
    // picture and not gzip.
    state.header = read_picture_header(bytes);
    if (state.header.format == PictureFormat::gzip) {
      return {PictureStatus::undecodable, 0, "compressed picture inside a compressed picture"};
    }
    if (bytes.empty()) return {PictureStatus::undecodable, 0, "empty compressed picture"};
  }
  if (state.header.truncated) {
    return {PictureStatus::undecodable, 0,
            std::string("truncated ") + picture_format_title(state.header.format) + " picture"};
  }

  std::vector<std::uint8_t> kept;
  // Has to come before the loader gets any bytes, since what it bounds is spent while the library
  // reads them.
  if (PictureResult result = picture_contents_check(bytes, state.header.format, kept);
      result.status != PictureStatus::ok) {
    return result;
  }
  if (!kept.empty()) bytes = kept;

  LoaderHandle loader;
  if (PictureResult result = open_loader(state.header.format, loader);
      result.status != PictureStatus::ok) {
    return result;
  }
  // Connected before the first write, as the size may be announced during that write and is not
  // announced again.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &state);
  // In pieces, so that a picture refused by its size is not decoded on.
  GError* raw_error = nullptr;
  for (Bytes left = bytes; !left.empty();) {
    const Bytes piece = left.first(std::min<std::size_t>(left.size(), 4096));
    left = left.subspan(piece.size());
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), piece.data(), piece.size(), &raw_error);
    // A refusal may show as a failed write, because the handler's size of 0 makes the loader give
    // up. The refusal is therefore reported ahead of the loader's error, which is only its
    // consequence.
    if (!written || !state.refused.empty()) {
      ErrorHandle error(raw_error);
      gdk_pixbuf_loader_close(loader.get(), nullptr);
      if (!state.refused.empty()) return picture_too_large(state.refused);
      return undecodable(error.get());
    }
  }
  // Some loaders work only once the data is complete, so the size handler may first run inside
  // this close and refuse the picture here.
  if (!gdk_pixbuf_loader_close(loader.get(), &raw_error)) {
    ErrorHandle error(raw_error);
    if (!state.refused.empty()) return picture_too_large(state.refused);
    return undecodable(error.get());
  }
  if (!state.refused.empty()) return picture_too_large(state.refused);
  // Belongs to the loader and is not freed here; the oriented picture below is a reference of its
  // own.
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (loaded == nullptr) return undecodable(nullptr);
  // Photographs say which way up they were taken (JPEG's Exif, TIFF's orientation tag).
  const PixbufHandle oriented(gdk_pixbuf_apply_embedded_orientation(loaded));
  if (!oriented) return {PictureStatus::out_of_memory, 0, {}};

  // Measured after orientation, since a quarter turn swaps the sides: 400x300 becomes 300x400. The
  // target is computed again from these, and the cap is applied to the pixels really decoded.
  const int width = gdk_pixbuf_get_width(oriented.get());
  const int height = gdk_pixbuf_get_height(oriented.get());
  if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > PICTURE_MAX_PIXELS) {
    return picture_too_large(picture_pixels_text(width, height, PICTURE_MAX_PIXELS));
  }
  int target_width = 0, target_height = 0;
  picture_target_size(width, height, request, target_width, target_height);
  if (width == target_width && height == target_height) return copy_rgba(oriented.get(), out);
  const PixbufHandle scaled = scale_to_box(oriented.get(), target_width, target_height);
  if (!scaled) return {PictureStatus::out_of_memory, 0, {}};
  return copy_rgba(scaled.get(), out);
}
