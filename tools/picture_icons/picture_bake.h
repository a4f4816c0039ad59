#pragma once
// One icon file from picture files, as iconfrom and deskbake both bake it: the colour map found
// as iconbake finds it, the pictures opened and loaded, composited, reduced and written. Every
// step returns the file it concerns and the reason, for the tool to print with its own prefix.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/ppm/colour_map_lookup.h"
#include "formats/ppm/ppm_picture.h"
#include "reduction/colour_reduction.h"
#include "tools/picture_icons/icon_from_picture.h"
#include "tools/picture_icons/picture_loader.h"

struct PictureBakeContext {
  std::FILE* in = stdin;  // what "-" means; never closed
  std::FILE* out = stdout;
  std::FILE* err = stderr;  // notes (a rescaled colour map)
  std::string library_dir = ICONBAKE_DEFAULT_LIBRARY_DIR;
  ReduceOptions reduce;  // seed, limits, search path; the note goes to `err`
};

// A failure of one step: the file it concerns ("" for none) and the reason, without a newline.
struct PictureBakeFailure {
  std::string file;
  std::string reason;
};

// How the selected image comes about.
enum class SelectedLook {
  darkened,  // the normal picture, darkened
  none,      // one image only
  picture,   // a second picture
};

// What one icon is baked from.
struct PictureBakeRequest {
  bool dither = false;
  std::string map_name = COLOUR_MAP_DEFAULT_NAME;  // only named in failures of the colour map
  IconType type = ICON_PROJECT;
  int size = 64;  // the box, 1 to ICON_IMAGE_MAX_SIDE
  bool size_given = false;
  SelectedLook selected = SelectedLook::darkened;
  std::string selected_name;  // for SelectedLook::picture
  std::string picture;
  bool planar = false;                 // planar images only, without colour images
  int colours = BAKE_DEFAULT_COLOURS;  // each colour image's palette, BAKE_MIN_COLOURS to 256
};

// The value of a tool's -colours option: a number from BAKE_MIN_COLOURS to 256, or false with the
// fault in the tools' one form.
bool picture_colours_option(std::string_view value, int& colours, std::string& fault);

// The value of a tool's -size option: a box side from 1 to ICON_IMAGE_MAX_SIDE, which also marks
// the size as given; or false with the fault in the tools' one form.
bool picture_size_option(std::string_view value, int& size, bool& size_given, std::string& fault);

// Finds and reads the colour map as iconbake does (read_named_colour_map: the library-directory
// fallback, the first 256 pixels kept).
std::optional<PictureBakeFailure> picture_read_colour_map(const std::string& name,
                                                          const PictureBakeContext& context,
                                                          PpmPicture& colormap);

// Opens ("-": the context's standard input) and reads one picture's bytes.
std::optional<PictureBakeFailure> picture_read_file(const std::string& name,
                                                    const PictureBakeContext& context,
                                                    std::vector<std::uint8_t>& bytes);

// Opens ("-": the context's standard input) and loads one picture.
std::optional<PictureBakeFailure> picture_load_file(const std::string& name,
                                                    const PictureRequest& request,
                                                    const PictureBakeContext& context,
                                                    RgbaPicture& picture);

// Bakes the picture (and the selected look the request asks for) into the open stream and checks
// that every byte went out. An icon too large for colour images gets planar images only and a
// note on the context's error stream.
std::optional<PictureBakeFailure> picture_bake_file(const PictureBakeRequest& request,
                                                    PpmPicture& colormap,
                                                    const PictureBakeContext& context,
                                                    std::FILE* out, const std::string& out_name);

// The same with the pictures loaded already (`selected` for SelectedLook::picture).
std::optional<PictureBakeFailure> picture_bake_pictures(
    const PictureBakeRequest& request, const RgbaPicture& normal, const RgbaPicture& selected,
    PpmPicture& colormap, const PictureBakeContext& context, std::FILE* out,
    const std::string& out_name);
