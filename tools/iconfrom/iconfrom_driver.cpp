#include <new>

#include "iconbake_options.h"
#include "iconfrom_driver.h"
#include "iconfrom_options.h"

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
  switch (parse_iconfrom_options(args, options)) {
    case IconfromOptionsStatus::ok:
      break;
    case IconfromOptionsStatus::usage:
      std::fputs(ICONFROM_USAGE, context.err);
      return 1;
    case IconfromOptionsStatus::unknown_type:
      std::fputs(icon_type_listing().c_str(), context.err);
      return 1;
  }
  PpmPicture colormap;
  if (auto failure = picture_read_colour_map(options.map_name, context, colormap)) {
    return report(context, *failure);
  }
  if (auto failure =
          picture_bake_file(options, colormap, context, context.out, "standard output")) {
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
