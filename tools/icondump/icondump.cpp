// icondump: shows what an icon file holds, writes one of its images as a PPM picture, or draws
// one as text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour_map.h"
#include "icon_description.h"
#include "icons/icon_load_report.h"
#include "icons/icon_loader.h"
#include "image_picture.h"
#include "load_fault_message.h"

#ifndef ICONDUMP_VERSION
#define ICONDUMP_VERSION "unknown"
#endif

namespace {

constexpr const char* USAGE =
    "usage:  icondump [-ascii] [-image 1|2] [-map mapfile] file.info\n"
    "        icondump --version\n";

struct Options {
  bool version = false;
  bool ascii = false;
  int image = 0;  // 0: describe the record (or, with -ascii, image 1)
  std::string map = "system.map";
  bool map_given = false;
  const char* path = nullptr;  // "-": standard input
};

bool parse(int argc, char** argv, Options& o) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    o.version = true;
    return true;
  }
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "-image") {
      std::string v = argv[++i];
      if (v != "1" && v != "2") return false;
      o.image = v[0] - '0';
    } else if (arg == "-map") {
      o.map = argv[++i];
      o.map_given = true;
    } else if (arg == "-ascii") {
      o.ascii = true;
    } else {
      return false;
    }
  }
  if (i + 1 != argc || (o.map_given && o.image == 0 && !o.ascii)) return false;
  o.path = argv[i];
  if (o.ascii && o.image == 0) o.image = 1;
  return true;
}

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

int show_image(const Options& o, const std::string& name, const IconRecord& icon) {
  const IconImage* image = o.image == 1 ? icon.image : icon.select_image;
  std::string which = "image " + std::to_string(o.image);
  if (!image) return fail(name + ": has no " + which);
  if (!image->img_data) return fail(name + ": " + which + " holds no pixels");
  ColourMap map;
  if (image->img_depth != CHUNKY_IMAGE_DEPTH) {
    if (o.map == "-" && std::strcmp(o.path, "-") == 0)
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
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(USAGE, stderr);
    return 1;
  }
  if (o.version) {
    std::printf("icondump %s\n", ICONDUMP_VERSION);
    return finish_output();
  }
  std::string name = std::strcmp(o.path, "-") == 0 ? "standard input" : o.path;
  IconLoadReport report;
  IconHandle icon(std::strcmp(o.path, "-") == 0 ? icon_load_stream_report(stdin, &report)
                                                : icon_load_file_report(o.path, &report));
  if (!icon) return fail(name + ": " + load_fault_message(report));
  if (o.image != 0) return show_image(o, name, *icon);
  describe_icon(stdout, name.c_str(), *icon);
  return finish_output();
}
