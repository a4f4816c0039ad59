/*
 * Carries one bake from arguments to exit status: run parses the options, reads the colour map,
 * opens the pictures, reduces the first and hands the icon writer a callback that supplies images
 * by index. The second picture is reduced inside that callback, so its failure can surface when
 * output has already begun. Each failure prints its message on the context's error stream and
 * yields 1; success yields 0.
 */
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "converter/iconbake_driver.h"
#include "converter/iconbake_options.h"
#include "formats/icon/icon_file_writer.h"
#include "formats/ppm/ppm_reader.h"

namespace {

// Closes its stream unless that is the context's standard input, which later pictures may need.
class InputStream {
 public:
  InputStream(std::FILE* stream, std::FILE* standard_input)
      : stream_(stream), owned_(stream != standard_input) {}
  ~InputStream() { release(); }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return stream_; }
  // Clearing the pointer makes a second call harmless, so run can close a stream early and the
  // destructor still runs later.
  void release() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
  }

 private:
  std::FILE* stream_;
  bool owned_;
};

int fail(const IconbakeContext& context, const char* message) {
  std::fputs(message, context.err);
  return 1;
}

int fail_open(const IconbakeContext& context, std::string_view name, int error) {
  std::fprintf(context.err, "%.*s: %s\n", static_cast<int>(name.size()), name.data(),
               std::strerror(error));
  return 1;
}

std::FILE* open_picture(const std::string& name, const IconbakeContext& context) {
  if (name == "-") return context.in;
  return std::fopen(name.c_str(), "r");
}

// The first failure of the output stream and its errno: the icon writer's, else the flush's.
class OutputCheck {
 public:
  explicit OutputCheck(std::FILE* stream) : stream_(stream) {}
  // Keeps the first nonzero error; a later one never replaces it, and zero leaves the state as it
  // was.
  void take(int error) {
    if (error_ == 0) error_ = error;
  }
  // Flushes the stream; true when everything written so far has gone out.
  bool finish() {
    // Cleared so that a stale errno isn't blamed on the output. If the stream's error flag was set
    // by an earlier write while this flush succeeds, errno stays 0 and EIO is reported.
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0;
    if (error_ == 0 && (!flushed || std::ferror(stream_))) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  std::FILE* stream_;
  int error_ = 0;
};

int fail_output(const IconbakeContext& context, int error) {
  std::fprintf(context.err, "standard output: %s\n", std::strerror(error));
  return 1;
}

// The colour map found by its name and read; the exit status of a failure (said on the error
// stream), else 0.
int read_map(const std::string& name, const IconbakeContext& context, PpmPicture& colour_map) {
  const ColourMapRead read = read_named_colour_map(name, context.in, context.library_dir, nullptr,
                                                   context.reduce.limits, colour_map);
  switch (read.status) {
    case ColourMapStatus::ok:
      return 0;
    case ColourMapStatus::not_found:
      return fail_open(context, name, read.error);
    case ColourMapStatus::out_of_memory:
      return fail(context, "out of memory!\n");
    case ColourMapStatus::unreadable:
      return fail(context, ppm_status_message(read.ppm));
    case ColourMapStatus::empty:
      return fail(context, NULL_COLOUR_MAP_LINE);
  }
  return 1;
}

}  // namespace

namespace {

int run(std::span<const char* const> args, const IconbakeContext& context) {
  IconbakeOptions options;
  switch (parse_iconbake_options(args, options)) {
    case OptionsStatus::ok:
      break;
    case OptionsStatus::usage:
      return fail(context, ICONBAKE_USAGE);
    case OptionsStatus::unknown_type:
      return fail(context, icon_type_listing().c_str());
  }

  PpmPicture colour_map;
  // The map comes before any picture is opened, so a bad map is the failure reported even when a
  // picture is missing too.
  if (const int status = read_map(options.map_name, context, colour_map); status != 0)
    return status;

  const std::size_t named = options.pictures.size();
  const std::string first_name = named > 0 ? options.pictures[0] : "-";
  InputStream first(open_picture(first_name, context), context.in);
  if (first.get() == nullptr) return fail_open(context, first_name, errno);
  std::unique_ptr<InputStream> second;
  if (named > 1) {
    second = std::make_unique<InputStream>(open_picture(options.pictures[1], context), context.in);
    if (second->get() == nullptr) return fail_open(context, options.pictures[1], errno);
  }
  // Tested after the opens: with three names, a missing first or second file gives its own open
  // error, and the usage line appears only when both open.
  if (named > 2) return fail(context, ICONBAKE_USAGE);

  ReduceOptions reduce = context.reduce;
  reduce.note_stream = context.err;
  // Larger pictures would make icons that no reader takes.
  if (reduce.limits.max_side == 0 || reduce.limits.max_side > ICON_IMAGE_MAX_SIDE) {
    reduce.limits.max_side = ICON_IMAGE_MAX_SIDE;
  }
  IndexedImage image;
  ReduceResult result = reduce_picture(first.get(), options.dither, colour_map, image, reduce);
  first.release();
  if (result.status != ReduceStatus::ok) return fail(context, reduce_result_message(result));

  // The second picture is read once the first image is out, and replaces it in memory.
  PlanarImage planar;
  IconFile file;
  file.type = options.type;
  file.image_count = second ? 2 : 1;
  // Index 0 converts the image reduced above; index 1 first overwrites it. Both calls return the
  // address of the same planar object, so the pointer for image 0 shows the second picture once
  // image 1 has been requested.
  file.image = [&](int index) -> const PlanarImage* {
    if (index == 1) {
      // Emptied first, so the old indexed pixels aren't held while the second picture is being
      // reduced.
      image = IndexedImage{};
      result = reduce_picture(second->get(), options.dither, colour_map, image, reduce);
      second->release();
      // The null return ends up as the writer's no_image status, and result, captured by
      // reference, keeps the reason for the message printed below.
      if (result.status != ReduceStatus::ok) return nullptr;
    }
    planar = planar_image(image);
    return &planar;
  };
  const IconFileResult written = write_icon_file(context.out, file);
  if (written.status == IconFileStatus::no_image) {
    // Sends out what was written before the failure message; the flush's own result is ignored
    // because the run already fails.
    std::fflush(context.out);
    return fail(context, reduce_result_message(result));
  }
  if (written.status != IconFileStatus::ok)
    return fail(context, ppm_status_message(PpmStatus::too_large));
  OutputCheck output(context.out);
  // Taken before finish, so the writer's errno wins over one from the flush.
  output.take(written.write_error);
  if (!output.finish()) return fail_output(context, output.error());
  return 0;
}

}  // namespace

int iconbake_run(std::span<const char* const> args, const IconbakeContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    // Unwinding has already destroyed the InputStream objects in run, so picture files are closed
    // by now; bytes already written to the output stay there.
    return fail(context, "out of memory!\n");
  }
}
