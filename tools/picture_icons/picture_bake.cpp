/*
 * Joins named files and streams to the decoding and baking steps, and turns what goes wrong into a
 * PictureBakeFailure with a file name and a reason. The functions that load and bake return
 * nullopt for success. picture_bake_file loads the pictures and passes them to
 * picture_bake_pictures, which a caller with decoded pictures can also call directly. The colour
 * map has to be read beforehand, and the bake may rescale it in place.
 */
#include <cerrno>
#include <cstring>
#include <string_view>

#include "formats/ppm/colour_map_lookup.h"
#include "formats/ppm/ppm_reader.h"
#include "tools/common/outside_file.h"
#include "tools/common/tool_options.h"
#include "tools/picture_icons/icon_from_picture.h"
#include "tools/picture_icons/picture_bake.h"
#include "tools/picture_icons/picture_decoder.h"

namespace {

// Closes its stream unless that is the context's standard input.
class InputStream {
 public:
  // Ownership is settled by comparing pointers: the context's input belongs to the caller and
  // stays open, while a stream opened here is closed on every way out.
  InputStream(std::FILE* stream, std::FILE* standard_input)
      : stream_(stream), owned_(stream != standard_input) {}
  ~InputStream() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
  }
  // A copy would close the same stream a second time.
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return stream_; }

 private:
  std::FILE* stream_;
  bool owned_;
};

// The status messages end in a newline, but a reason is placed inside a line that the caller
// finishes. An empty text stays empty.
std::string without_newline(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

bool picture_colours_option(std::string_view value, int& colours, std::string& fault) {
  return tool_option_number("-colours", value, BAKE_MIN_COLOURS, IMAG_MAX_COLOURS, colours, fault);
}

bool picture_size_option(std::string_view value, int& size, bool& size_given, std::string& fault) {
  if (!tool_option_number("-size", value, 1, ICON_IMAGE_MAX_SIDE, size, fault)) return false;
  // Set only once the number has been accepted. It tells an explicit size from a default of the
  // same value.
  size_given = true;
  return true;
}

std::optional<PictureBakeFailure> picture_read_colour_map(const std::string& name,
                                                          const PictureBakeContext& context,
                                                          PpmPicture& colormap) {
  const ColourMapRead read = read_named_colour_map(
      name, context.in, context.library_dir, outside_file_stream, context.reduce.limits, colormap);
  switch (read.status) {
    case ColourMapStatus::ok:
      return std::nullopt;
    case ColourMapStatus::not_found:
      return PictureBakeFailure{
          name, colour_map_missing_reason(outside_file_message(read.error), name,
                                          context.library_dir, name == COLOUR_MAP_DEFAULT_NAME)};
    case ColourMapStatus::out_of_memory:
      // The name is left empty because no file is to blame; iconfrom then prints the reason alone.
      return PictureBakeFailure{"", "out of memory!"};
    case ColourMapStatus::unreadable:
      return PictureBakeFailure{name, without_newline(ppm_status_message(read.ppm))};
    case ColourMapStatus::empty:
      return PictureBakeFailure{name, NULL_COLOUR_MAP};
  }
  return std::nullopt;
}

std::optional<PictureBakeFailure> picture_read_file(const std::string& name,
                                                    const PictureBakeContext& context,
                                                    std::vector<std::uint8_t>& bytes) {
  int error = 0;
  // "-" always means the context's input, so a file of that name needs a path, such as ./-.
  std::FILE* opened = name == "-" ? context.in : outside_file_stream(name.c_str(), error);
  if (opened == nullptr) return PictureBakeFailure{name, outside_file_message(error)};
  InputStream stream(opened, context.in);
  const PictureResult result = read_picture_bytes(stream.get(), bytes);
  if (result.status != PictureStatus::ok) {
    return PictureBakeFailure{name, picture_result_message(result)};
  }
  return std::nullopt;
}

std::optional<PictureBakeFailure> picture_load_file(const std::string& name,
                                                    const PictureRequest& request,
                                                    const PictureBakeContext& context,
                                                    RgbaPicture& picture) {
  std::vector<std::uint8_t> bytes;
  if (auto failure = picture_read_file(name, context, bytes)) return failure;
  const PictureResult result = picture_decoder_decode(bytes, request, picture);
  if (result.status != PictureStatus::ok) {
    return PictureBakeFailure{name, picture_result_message(result)};
  }
  return std::nullopt;
}

std::optional<PictureBakeFailure> picture_bake_file(const PictureBakeRequest& request,
                                                    PpmPicture& colormap,
                                                    const PictureBakeContext& context,
                                                    std::FILE* out, const std::string& out_name) {
  // Both pictures are decoded with the same size request.
  const PictureRequest picture_request{request.size, request.size_given};
  RgbaPicture normal;
  if (auto failure = picture_load_file(request.picture, picture_request, context, normal)) {
    return failure;
  }
  // Stays empty unless a second picture is named; picture_bake_pictures doesn't pass it on in the
  // other cases.
  RgbaPicture selected;
  if (request.selected == SelectedLook::picture) {
    if (auto failure =
            picture_load_file(request.selected_name, picture_request, context, selected)) {
      return failure;
    }
  }
  return picture_bake_pictures(request, normal, selected, colormap, context, out, out_name);
}

std::optional<PictureBakeFailure> picture_bake_pictures(
    const PictureBakeRequest& request, const RgbaPicture& normal, const RgbaPicture& selected,
    PpmPicture& colormap, const PictureBakeContext& context, std::FILE* out,
    const std::string& out_name) {
  BakeRequest bake;
  bake.type = request.type;
  bake.dither = request.dither;
  bake.normal = &normal;
  // The pointers borrow the caller's pictures for the length of the bake. When the look is neither
  // a picture nor darkened, both selected settings stay off and the icon gets a single image.
  bake.selected = request.selected == SelectedLook::picture ? &selected : nullptr;
  bake.derive_selected = request.selected == SelectedLook::darkened;
  bake.colour_images = !request.planar;
  bake.colours = request.colours;
  bake.reduce = context.reduce;
  // Replaces any note stream set in the context's options. Notes must not go to out, which may be
  // the standard output that carries the icon.
  bake.reduce.note_stream = context.err;
  // Cleared before the bake, since a write can already fail in there; a value left over from
  // earlier work would give the wrong reason below.
  errno = 0;
  const BakeResult result = bake_icon_file(bake, colormap, out);
  if (result.status != BakeStatus::ok) {
    // Only a map that can't be rescaled is blamed on the map file; other bake failures carry the
    // main picture's name.
    const std::string& file =
        result.status == BakeStatus::colour_map_unscalable ? request.map_name : request.picture;
    return PictureBakeFailure{file, without_newline(bake_result_message(result))};
  }
  // A note and not a failure: the icon is complete with its planar images, and the run goes on to
  // the flush.
  if (result.planar_only) {
    std::fprintf(
        context.err, "%s: %dx%d is larger than colour images can be (%dx%d): planar only\n",
        request.picture.c_str(), normal.width, normal.height, FACE_MAX_SIDE, FACE_MAX_SIDE);
  }
  // bake_icon_file leaves write errors to its caller. Flushing brings out those still hidden in
  // the buffer, such as a full disk, and ferror catches one from an earlier write even if the
  // flush itself succeeds.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // Saved at once, because building the failure's strings may change errno. If it is still 0,
    // the general "write error" stands in.
    const int error = errno;
    return PictureBakeFailure{out_name, error != 0 ? std::strerror(error) : "write error"};
  }
  return std::nullopt;
}
