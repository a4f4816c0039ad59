#include <cstdio>
#include <cstring>
#include <new>

#include "icons/icon_alloc.h"
#include "icons/icon_default.h"
#include "icons/icon_format.h"
#include "icons/icon_load_report.h"
#include "launcher_fatal.h"
#include "launcher_state.h"
#include "line_icon.h"

void IconImageDeleter::operator()(IconImage* image) const { icon_image_free(image); }

namespace {

inline constexpr char INFO_SUFFIX[] = ".info";
inline constexpr std::size_t INFO_SUFFIX_LENGTH = sizeof INFO_SUFFIX - 1;

// The icon named relative to the icon directory. The name's last five characters give way to
// ".info", so "clock.info" loads that very file. A joined path too short to lose five characters
// counts as a failed load.
IconRecord* load_named_icon(const char* icon_name, IconLoadReport* report) {
  std::size_t length = std::strlen(icon_directory) + 1 + std::strlen(icon_name);
  if (length < INFO_SUFFIX_LENGTH) return nullptr;
  std::unique_ptr<char[]> path(new (std::nothrow) char[length + 1]);
  if (!path) launcher_out_of_memory();
  std::snprintf(path.get(), length + 1, "%s/%s", icon_directory, icon_name);
  std::memcpy(path.get() + length - INFO_SUFFIX_LENGTH, INFO_SUFFIX, INFO_SUFFIX_LENGTH + 1);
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
