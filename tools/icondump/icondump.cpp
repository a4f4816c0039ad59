// icondump: shows what an icon file holds, writes one of its images as a PPM picture, or draws
// one as text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour_map.h"
#include "icon_description.h"
#include "icondump_options.h"
#include "icons/icon_load_report.h"
#include "icons/icon_loader.h"
#include "image_picture.h"
#include "load_fault_message.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "icondump: %s\n", message.c_str());
  return 1;
}

// Standard output is checked once at the end: a full disk or a closed descriptor is a failure.
int finish_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  int error = errno != 0 ? errno : EIO;
  return fail(std::string("standard output: ") + std::strerror(error));
}

int show_image(const IcondumpOptions& o, const std::string& name, const IconRecord& icon) {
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
    write_ascii(stdout, *image, map);
    return finish_output();
  }
  RgbPicture picture = image_picture(*image, map);
  if (picture.outside > 0)
    std::fprintf(stderr, "icondump: %ld pixels have colour indices without a colour; drawn black\n",
                 picture.outside);
  write_p6(stdout, picture);
  return finish_output();
}

}  // namespace

int main(int argc, char** argv) {
  IcondumpOptions o;
  const int status = tool_options_finish(parse_icondump_options(tool_arguments(argc, argv), o),
                                         "icondump", ICONDUMP_USAGE, stdout, stderr);
  if (status >= 0) return status;
  std::string name = o.path == "-" ? "standard input" : o.path;
  IconLoadReport report;
  IconHandle icon(o.path == "-" ? icon_load_stream_report(stdin, &report)
                                : icon_load_file_report(o.path.c_str(), &report));
  if (!icon) return fail(name + ": " + load_fault_message(report));
  if (o.image != 0) return show_image(o, name, *icon);
  describe_icon(stdout, name.c_str(), *icon);
  return finish_output();
}
