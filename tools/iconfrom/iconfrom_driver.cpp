#include <new>
#include <vector>

#include "tools/iconfrom/iconfrom_driver.h"
#include "tools/iconfrom/iconfrom_options.h"
#include "tools/picture_icons/picture_decoder.h"

namespace {

int report(const IconfromContext& context, const PictureBakeFailure& failure) {
  if (failure.file.empty()) {
    std::fprintf(context.err, "iconfrom: %s\n", failure.reason.c_str());
  } else {
    std::fprintf(context.err, "iconfrom: %s: %s\n", failure.file.c_str(), failure.reason.c_str());
  }
  return 1;
}

// A picture read and its decoding begun (iconfrom starts no thread: the lean way of
// picture_decoder.h is open to it).
struct PictureRead {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::optional<PictureBakeFailure> failure;

  void begin(const IconfromContext& context, const PictureRequest& request) {
    failure = picture_read_file(name, context, bytes);
    if (!failure) picture_decoder_begin_unthreaded(bytes, request);
  }
  std::optional<PictureBakeFailure> finish(const PictureRequest& request, RgbaPicture& picture) {
    if (failure) return failure;
    const PictureResult result = picture_decoder_finish_unthreaded(bytes, request, picture);
    if (result.status == PictureStatus::ok) return std::nullopt;
    return PictureBakeFailure{name, picture_result_message(result)};
  }
};

int run(std::span<const char* const> args, const IconfromContext& context) {
  IconfromOptions options;
  const int status = tool_options_finish(parse_iconfrom_options(args, options), "iconfrom",
                                         ICONFROM_USAGE, context.out, context.err);
  if (status >= 0) return status;
  const PictureRequest request{options.size, options.size_given};
  // The picture is read first, so that its decoder (which its first bytes choose) works while
  // the colour map is read; unless both come from standard input, where the map comes first.
  // A failure is still reported in the order of the steps: the map's first.
  PictureRead normal{options.picture, {}, std::nullopt};
  const bool picture_first = !(options.picture == "-" && options.map_name == "-");
  if (picture_first) normal.begin(context, request);
  PpmPicture colormap;
  if (auto failure = picture_read_colour_map(options.map_name, context, colormap)) {
    return report(context, *failure);
  }
  if (!picture_first) normal.begin(context, request);
  RgbaPicture normal_picture, selected_picture;
  if (auto failure = normal.finish(request, normal_picture)) return report(context, *failure);
  if (options.selected == SelectedLook::picture) {
    PictureRead selected{options.selected_name, {}, std::nullopt};
    selected.begin(context, request);
    if (auto failure = selected.finish(request, selected_picture)) {
      return report(context, *failure);
    }
  }
  // No more pictures (all decoded before the bake may start threads of its own): a decoder
  // program ends while the icon is baked.
  picture_decoder_let_go();
  if (auto failure = picture_bake_pictures(options, normal_picture, selected_picture, colormap,
                                           context, context.out, "standard output")) {
    return report(context, *failure);
  }
  return 0;
}

}  // namespace

int iconfrom_run(std::span<const char* const> args, const IconfromContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    // The empty file name makes report print the reason alone, since no one file is to blame.
    return report(context, {"", "out of memory!"});
  }
}
