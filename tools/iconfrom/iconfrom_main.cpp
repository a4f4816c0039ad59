// iconfrom: any picture (PNG, JPEG, GIF, XPM, ICO, BMP, TIFF, SVG, PPM) as an icon file on
// standard output.
#include "tools/common/tool_options.h"
#include "tools/iconfrom/iconfrom_driver.h"
#include "tools/picture_icons/picture_decoder.h"

int main(int argc, char** argv) {
  picture_decoder_find();
  return iconfrom_run(tool_arguments(argc, argv));
}
