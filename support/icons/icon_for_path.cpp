#include <sys/stat.h>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "support/icons/icon_default.h"
#include "support/icons/icon_for_path.h"

IconRecord* icon_for_path(const char* path) {
  if (IconRecord* own = icon_load(path)) return own;
  struct stat st {};
  if (stat(path, &st) != 0) return nullptr;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return icon_load_default(ICON_DEVICE);
  if (S_ISDIR(st.st_mode)) return icon_load_default(ICON_DRAWER);
  // Read permission alone makes a tool: the mask takes the read and the execute bits.
  if (S_ISREG(st.st_mode)) return icon_load_default((st.st_mode & 0555) ? ICON_TOOL : ICON_PROJECT);
  return nullptr;
}
