// icondump: shows what an icon file holds, or writes one of its images as a PPM picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour_map.h"
#include "icon_description.h"
#include "icons/icon_loader.h"
#include "image_picture.h"

namespace {

constexpr const char* USAGE = "usage:  icondump [-image 1|2 [-map mapfile]] file.info\n";

struct Options {
  int image = 0;  // 0: describe the record
  std::string map = "system.map";
  bool map_given = false;
  const char* path = nullptr;
};

bool parse(int argc, char** argv, Options& o) {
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
    } else {
      return false;
    }
  }
  if (i + 1 != argc || (o.map_given && o.image == 0)) return false;
  o.path = argv[i];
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

int write_image(const Options& o, const IconRecord& icon) {
  const IconImage* image = o.image == 1 ? icon.image : icon.select_image;
  std::string which = "image " + std::to_string(o.image);
  if (!image) return fail(std::string(o.path) + ": has no " + which);
  if (!image->img_data) return fail(std::string(o.path) + ": " + which + " holds no pixels");
  ColourMap map;
  if (image->img_depth != CHUNKY_IMAGE_DEPTH) {
    std::FILE* in = open_colour_map(o.map);
    if (!in) return fail(o.map + ": " + std::strerror(errno));
    auto read = read_colour_map(in);
    if (in != stdin) std::fclose(in);
    if (!read || read->entries() == 0) return fail(o.map + ": not a PPM colour map");
    map = std::move(*read);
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
  IconHandle icon(icon_load_file(o.path));
  if (!icon) return fail(std::string(o.path) + ": not an icon file, or one that does not load");
  if (o.image != 0) return write_image(o, *icon);
  describe_icon(stdout, o.path, *icon);
  return finish_output();
}
