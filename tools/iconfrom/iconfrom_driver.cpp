#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "icon_from_picture.h"
#include "iconbake_options.h"
#include "iconfrom_driver.h"
#include "ppm_reader.h"

namespace {

// Closes its stream unless that is the context's standard input.
class InputStream {
 public:
  InputStream(std::FILE* stream, std::FILE* standard_input)
      : stream_(stream), owned_(stream != standard_input) {}
  ~InputStream() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return stream_; }

 private:
  std::FILE* stream_;
  bool owned_;
};

std::string without_newline(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

int report(const IconfromContext& context, const IconfromFailure& failure) {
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
  if (auto failure = iconfrom_read_colour_map(options.map_name, context, colormap)) {
    return report(context, *failure);
  }
  if (auto failure = iconfrom_bake(options, colormap, context, context.out, "standard output")) {
    return report(context, *failure);
  }
  return 0;
}

}  // namespace

std::optional<IconfromFailure> iconfrom_read_colour_map(const std::string& name,
                                                        const IconfromContext& context,
                                                        PpmPicture& colormap) {
  const ColourMapStream found = open_colour_map(name, context.in, context.library_dir);
  if (found.status == LookupStatus::out_of_memory) return IconfromFailure{"", "out of memory!"};
  if (found.status == LookupStatus::not_found) {
    return IconfromFailure{name, std::strerror(found.error)};
  }
  InputStream stream(found.stream, context.in);
  const PpmStatus read = read_ppm(stream.get(), colormap, context.reduce.limits);
  if (read != PpmStatus::ok)
    return IconfromFailure{name, without_newline(ppm_status_message(read))};
  if (colormap.width == 0 || colormap.height == 0) return IconfromFailure{name, "null colormap??"};
  return std::nullopt;
}

std::optional<IconfromFailure> iconfrom_load_picture(const std::string& name,
                                                     const PictureRequest& request,
                                                     const IconfromContext& context,
                                                     RgbaPicture& picture) {
  std::FILE* opened = name == "-" ? context.in : std::fopen(name.c_str(), "rb");
  if (opened == nullptr) return IconfromFailure{name, std::strerror(errno)};
  InputStream stream(opened, context.in);
  const PictureResult result = load_picture(stream.get(), request, picture);
  if (result.status != PictureStatus::ok) {
    return IconfromFailure{name, picture_result_message(result)};
  }
  return std::nullopt;
}

std::optional<IconfromFailure> iconfrom_bake(const IconfromOptions& options, PpmPicture& colormap,
                                             const IconfromContext& context, std::FILE* out,
                                             const std::string& out_name) {
  const PictureRequest request{options.size, options.size_given};
  RgbaPicture normal;
  if (auto failure = iconfrom_load_picture(options.picture, request, context, normal)) {
    return failure;
  }
  RgbaPicture selected;
  if (options.selected == SelectedLook::picture) {
    if (auto failure = iconfrom_load_picture(options.selected_name, request, context, selected)) {
      return failure;
    }
  }
  BakeRequest bake;
  bake.type = options.type;
  bake.dither = options.dither;
  bake.normal = &normal;
  bake.selected = options.selected == SelectedLook::picture ? &selected : nullptr;
  bake.derive_selected = options.selected == SelectedLook::darkened;
  bake.reduce = context.reduce;
  bake.reduce.note_stream = context.err;
  errno = 0;
  const BakeResult result = bake_icon_file(bake, colormap, out);
  if (result.status != BakeStatus::ok) {
    const std::string& file =
        result.status == BakeStatus::colour_map_unscalable ? options.map_name : options.picture;
    return IconfromFailure{file, without_newline(bake_result_message(result))};
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int error = errno;
    return IconfromFailure{out_name, error != 0 ? std::strerror(error) : "write error"};
  }
  return std::nullopt;
}

int iconfrom_run(std::span<const char* const> args, const IconfromContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    return report(context, {"", "out of memory!"});
  }
}
