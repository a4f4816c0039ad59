/*
 * Tests an icon by loading it and comparing the handle with null.
 */
#include "icon_load_check.h"
#include "icons/icon_loader.h"

bool deskbake_icon_loads(const std::string& path) {
  return IconHandle(icon_load_file(path.c_str())) != nullptr;
}
