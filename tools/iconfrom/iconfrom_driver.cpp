#include <new>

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

int run(std::span<const char* const> args, const IconfromContext& context) {
  IconfromOptions options;
  const int status = tool_options_finish(parse_iconfrom_options(args, options), "iconfrom",
                                         ICONFROM_USAGE, context.out, context.err);
  if (status >= 0) return status;
  // The decoder starts while the colour map and the picture are read, and ends while the icon
  // is baked.
  picture_decoder_start(options.size);
  IconfromContext one_icon = context;
  one_icon.last_pictures = true;
  PpmPicture colormap;
  if (auto failure = picture_read_colour_map(options.map_name, context, colormap)) {
    return report(context, *failure);
  }
  if (auto failure =
          picture_bake_file(options, colormap, one_icon, context.out, "standard output")) {
    return report(context, *failure);
  }
  return 0;
}

}  // namespace

int iconfrom_run(std::span<const char* const> args, const IconfromContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    return report(context, {"", "out of memory!"});
  }
}
