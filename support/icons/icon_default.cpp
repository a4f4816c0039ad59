#include <cstring>
#include <string>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "support/icons/icon_default.h"
#include "support/module/module_commands.h"

namespace {

// The window manager's icon directory, fetched once and kept for the life of the process.
char* icon_dir = nullptr;
std::size_t icon_dir_length = 0;

}  // namespace

IconRecord* icon_load_default(int icon_type) {
  if (icon_type < ICON_DISK || icon_type > ICON_APPICON) return nullptr;
  if (!icon_dir) {
    std::unique_ptr<char[]> dir = module_icon_dir();
    if (!dir) return nullptr;  // not cached: the next call asks again
    icon_dir_length = std::strlen(dir.get());
    icon_dir = dir.release();
  }
  std::string path;
  try {
    path.reserve(icon_dir_length + 32);
    path.append(icon_dir, icon_dir_length);
    path += "/def_";
    path += ICON_TYPE_NAMES[icon_type - 1];
    path += ICON_FILE_SUFFIX;
  } catch (...) {
    return nullptr;
  }
  return icon_load_file(path.c_str());
}
