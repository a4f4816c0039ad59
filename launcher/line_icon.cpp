/*
 * Loads the icon a configuration line names, or the default one, and holds icons loaded ahead of
 * their lines in a map keyed by name. keep_line_icon puts an icon in, the first load_line_icon of
 * that name moves it out, and drop_kept_line_icons clears the rest. All three keep kept_bytes
 * equal to the image bytes in the map.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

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
  // The 1 is for the slash. With directory "/i" and name "clock.info" the length is 2 + 1 + 10 =
  // 13, and the suffix overwrites bytes 8 to 12.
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

// The pixel bytes of an image, planar or chunky.
std::size_t image_bytes(const IconImage* image) {
  if (!image || !image->img_data) return 0;
  if (image->img_depth == CHUNKY_IMAGE_DEPTH) return chunky_image_bytes(*image);
  return plane_data_size(image->img_width, image->img_height, image->img_depth);
}

std::size_t line_icon_bytes(const LineIcon& line) {
  std::size_t bytes = image_bytes(line.planar[0].get()) + image_bytes(line.planar[1].get());
  if (line.icon) bytes += image_bytes(line.icon->image) + image_bytes(line.icon->select_image);
  return bytes;
}

std::unordered_map<std::string, LineIcon> kept_icons;
std::size_t kept_bytes = 0;

}  // namespace

LineIcon* keep_line_icon(const char* icon_name, LineIcon&& line) {
  const std::size_t bytes = line_icon_bytes(line);
  // kept_bytes never exceeds the maximum, so this subtraction cannot wrap.
  if (!line.icon || bytes > KEPT_ICON_BYTES_MAX - kept_bytes) return nullptr;
  auto [at, added] = kept_icons.try_emplace(icon_name);
  // For a name already kept, the earlier icon stays and line is not moved from.
  if (!added) return nullptr;
  at->second = std::move(line);
  kept_bytes += bytes;
  // Map elements keep their address when others are added or erased, so the pointer holds until
  // this one is taken or dropped.
  return &at->second;
}

void drop_kept_line_icons() {
  kept_icons.clear();
  kept_bytes = 0;
}

LineIcon load_line_icon(const char* icon_name) {
  if (!kept_icons.empty()) {
    auto kept = kept_icons.find(icon_name);
    if (kept != kept_icons.end()) {
      LineIcon line = std::move(kept->second);
      // Must subtract what keep_line_icon added, so the images' sizes may not change while they
      // are kept.
      kept_bytes -= line_icon_bytes(line);
      kept_icons.erase(kept);
      return line;
    }
  }
  LineIcon line;
  if (icon_name[0] != '\0') {
    IconLoadReport report;
    report.keep_replaced = true;
    line.icon.reset(load_named_icon(icon_name, &report));
    for (int k = 0; k < 2; ++k) line.planar[k].reset(report.replaced[k]);
  }
  if (!line.icon) {
    // Planar images of a named icon that failed must not be drawn in place of the default icon.
    for (IconImageHandle& planar : line.planar) planar.reset();
    line.icon.reset(icon_load_default(ICON_TOOL));
  }
  return line;
}
