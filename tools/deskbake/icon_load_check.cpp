/*
 * Loads the icon through a temporary handle and reports only whether it is non-null.
 */
#include "formats/icon/icon_loader.h"
#include "tools/deskbake/icon_load_check.h"

bool deskbake_icon_loads(const std::string& path) {
  return IconHandle(icon_load_file(path.c_str())) != nullptr;
}
