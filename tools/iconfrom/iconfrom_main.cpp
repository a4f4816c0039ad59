// iconfrom: any picture (PNG, JPEG, GIF, XPM, ICO, BMP, TIFF, SVG, PPM) as an icon file on
// standard output.
#include "iconfrom_driver.h"
#include "picture_decoder.h"
#include "tool_options.h"

int main(int argc, char** argv) {
  picture_decoder_find();
  return iconfrom_run(tool_arguments(argc, argv));
}
