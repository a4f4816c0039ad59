#include <cstdio>
#include <cstring>
#include <new>

#include "formats/icon/icon_alloc.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/icon_load_report.h"
#include "launcher/launcher_fatal.h"
#include "launcher/launcher_state.h"
#include "launcher/line_icon.h"
#include "support/icons/icon_default.h"

void IconImageDeleter::operator()(IconImage* image) const { icon_image_free(image); }

namespace {

inline constexpr std::size_t INFO_SUFFIX_LENGTH = ICON_FILE_SUFFIX.size();

// The icon named relative to the icon directory. The name's last five characters give way to
// ICON_FILE_SUFFIX (".info"), so "clock.info" loads that very file. A joined path too short to
// lose five characters counts as a failed load.
IconRecord* load_named_icon(const char* icon_name, IconLoadReport* report) {
  std::size_t length = std::strlen(icon_directory) + 1 + std::strlen(icon_name);
  if (length < INFO_SUFFIX_LENGTH) return nullptr;
  std::unique_ptr<char[]> path(new (std::nothrow) char[length + 1]);
  if (!path) launcher_out_of_memory();
  std::snprintf(path.get(), length + 1, "%s/%s", icon_directory, icon_name);
  std::memcpy(path.get() + length - INFO_SUFFIX_LENGTH, ICON_FILE_SUFFIX.data(),
              INFO_SUFFIX_LENGTH);
  path[length] = '\0';
  return icon_load_file_report(path.get(), report);
}

}  // namespace

LineIcon load_line_icon(const char* icon_name) {
  LineIcon line;
  if (icon_name[0] != '\0') {
    IconLoadReport report;
    report.keep_replaced = true;
    line.icon.reset(load_named_icon(icon_name, &report));
    for (int k = 0; k < 2; ++k) line.planar[k].reset(report.replaced[k]);
  }
  if (!line.icon) {
    for (IconImageHandle& planar : line.planar) planar.reset();
    line.icon.reset(icon_load_default(ICON_TOOL));
  }
  return line;
}
