// icondump: shows what an icon file holds, writes one of its images as a PPM picture, or draws
// one as text.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_loader.h"
#include "tools/icondump/colour_map.h"
#include "tools/icondump/icon_description.h"
#include "tools/icondump/icondump_options.h"
#include "tools/icondump/image_picture.h"
#include "tools/icondump/load_fault_message.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "icondump: %s\n", message.c_str());
  return 1;
}

// What icondump prints is gathered in memory and written to standard output in this one place,
// so that a failed write (a full disk, a closed descriptor) is reported with its own reason, the
// first one, whichever mode printed it.
class Output {
 public:
  Output() : stream_(open_memstream(&bytes_, &length_)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (stream_) std::fclose(stream_);
    std::free(bytes_);
  }

  std::FILE* stream() const { return stream_; }

  // Writes what was gathered; the status of the run.
  int finish() {
    if (!stream_) return fail("out of memory!");
    const bool gathered = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!gathered) return fail("out of memory!");
    for (std::size_t done = 0; done < length_;) {
      const ssize_t wrote = write(STDOUT_FILENO, bytes_ + done, length_ - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        const int error = wrote < 0 ? errno : EIO;
        return fail(std::string("standard output: ") + std::strerror(error));
      }
      done += static_cast<std::size_t>(wrote);
    }
    return 0;
  }

 private:
  char* bytes_ = nullptr;
  std::size_t length_ = 0;
  std::FILE* stream_;
};

int show_image(const IcondumpOptions& o, const std::string& name, const IconRecord& icon,
               Output& out) {
  const IconImage* image = o.image == 1 ? icon.image : icon.select_image;
  std::string which = "image " + std::to_string(o.image);
  if (!image) return fail(name + ": has no " + which);
  if (!image->img_data) return fail(name + ": " + which + " holds no pixels");
  ColourMap map;
  if (image->img_depth != CHUNKY_IMAGE_DEPTH) {
    if (o.map == "-" && o.path == "-")
      return fail("the icon and the colour map cannot both come from standard input");
    std::string error;
    if (!load_colour_map(o.map, map, error)) return fail(error);
  }
  if (o.ascii) {
    write_ascii(out.stream(), *image, map);
    return out.finish();
  }
  RgbPicture picture = image_picture(*image, map);
  if (picture.outside > 0)
    std::fprintf(stderr, "icondump: %ld pixels have colour indices without a colour; drawn black\n",
                 picture.outside);
  write_p6(out.stream(), picture);
  return out.finish();
}

}  // namespace

int main(int argc, char** argv) {
  IcondumpOptions o;
  const int status = tool_options_finish(parse_icondump_options(tool_arguments(argc, argv), o),
                                         "icondump", ICONDUMP_USAGE, stdout, stderr);
  if (status >= 0) return status;
  Output out;
  if (!out.stream()) return fail("out of memory!");
  std::string name = o.path == "-" ? "standard input" : o.path;
  IconLoadReport report;
  IconHandle icon(o.path == "-" ? icon_load_stream_report(stdin, &report)
                                : icon_load_file_report(o.path.c_str(), &report));
  if (!icon) return fail(name + ": " + load_fault_message(report));
  if (o.image != 0) return show_image(o, name, *icon, out);
  describe_icon(out.stream(), name.c_str(), *icon, report);
  return out.finish();
}
