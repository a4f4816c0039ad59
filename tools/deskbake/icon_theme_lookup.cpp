/*
 * Resolves an icon name to a file path: through the chosen theme, its ancestors and hicolor, then
 * the pixmap folders. theme() parses a theme once and registers its folder in each base directory,
 * where every subfolder is either answered from the icon cache or listed into the theme's files.
 * theme_files joins both sources for one icon, and in_theme picks among them by scale and size.
 * Themes and folder listings are kept in the object without a lock and not read again, so later
 * additions on disk go unseen.
 */
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "tools/common/outside_file.h"
#include "tools/deskbake/desktop_entries.h"
#include "tools/deskbake/icon_theme_lookup.h"

namespace {

// The order is the order of preference, and a position here is the rank stored with each file.
// CACHED_ENDINGS refers to these positions, so both must change together.
constexpr const char* EXTENSIONS[] = {".png", ".svg", ".svgz", ".xpm"};
constexpr const char* THEME_GROUP = "Icon Theme";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// The index of each ending a cache records, in EXTENSIONS.
constexpr std::pair<std::size_t, std::uint16_t> CACHED_ENDINGS[] = {
    {0, ICON_CACHE_PNG}, {1, ICON_CACHE_SVG}, {3, ICON_CACHE_XPM}};

// Follows links, so a linked folder counts; a missing path and one that is no folder both give
// nothing.
std::optional<struct timespec> folder_modified(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_mtim;
}

bool is_file(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

int integer_key(GKeyFile* file, const char* group, const char* key, int fallback) {
  GError* error = nullptr;
  // The returned number cannot tell a real 0 from a missing or unreadable value; only the error
  // can.
  const gint value = g_key_file_get_integer(file, group, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

// The largest index.theme read (the largest installed ones hold a few tens of kilobytes).
constexpr std::size_t THEME_INDEX_MAX_BYTES = std::size_t{4} << 20;

// The theme's description: the first index.theme of the name in the base directories.
bool load_index(const std::vector<std::string>& base_dirs, const std::string& name,
                GKeyFile* file) {
  // The name becomes one path component below each base directory, so anything that would lead
  // elsewhere is refused.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return false;
  }
  g_key_file_set_list_separator(file, ',');  // index.theme lists are comma-separated
  for (const std::string& base : base_dirs) {
    // Read as any file from outside: a FIFO or a device in its place is passed over.
    std::string text;
    if (outside_file_read((base + "/" + name + "/index.theme").c_str(), THEME_INDEX_MAX_BYTES,
                          text) == 0 &&
        g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
      return true;
    }
  }
  return false;
}

// An index.theme without folders, such as one that only inherits from another theme, offers no
// icons of its own.
bool lists_directories(GKeyFile* file) {
  gchar* value = g_key_file_get_string(file, THEME_GROUP, "Directories", nullptr);
  const bool listed = value != nullptr && value[0] != '\0';
  g_free(value);
  return listed;
}

}  // namespace

bool icon_theme_installed(const IconSearchPaths& paths, const std::string& name) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  return load_index(paths.base_dirs, name, file.get()) && lists_directories(file.get());
}

std::vector<std::string> installed_icon_themes(const IconSearchPaths& paths) {
  std::set<std::string> names;
  for (const std::string& base : paths.base_dirs) {
    GDir* dir = g_dir_open(base.c_str(), 0, nullptr);
    if (dir == nullptr) continue;
    while (const gchar* name = g_dir_read_name(dir)) {
      // A name found in several bases is judged each time by the first index.theme that loads, and
      // the set keeps it once, in sorted order.
      if (icon_theme_installed(paths, name)) names.insert(name);
    }
    g_dir_close(dir);
  }
  return {names.begin(), names.end()};
}

IconSearchPaths default_icon_search_paths() {
  IconSearchPaths paths;
  // The home folder goes first, so that a user's index.theme is taken before an installed one of
  // the same name.
  paths.base_dirs.push_back(std::string(g_get_home_dir()) + "/.icons");
  for (const std::string& data : data_directories()) {
    paths.base_dirs.push_back(data + "/icons");
    paths.pixmap_dirs.push_back(data + "/pixmaps");
  }
  return paths;
}

IconThemeLookup::IconThemeLookup(IconSearchPaths paths, std::string theme, int size)
    : paths_(std::move(paths)), theme_(std::move(theme)), size_(size) {}

void IconThemeLookup::list_theme_dir(Theme& t, std::size_t dir, std::size_t base) {
  // Marked even if the folder cannot be opened, so that theme_files does not list it a second
  // time.
  t.bases[base].listed[dir] = true;
  const std::string folder = t.bases[base].folder + "/" + t.dirs[dir].path;
  GDir* listing = g_dir_open(folder.c_str(), 0, nullptr);
  if (listing == nullptr) return;
  std::vector<std::pair<std::size_t, std::string>> names;  // extension rank, file name
  while (const gchar* entry_name = g_dir_read_name(listing)) {
    const std::string_view entry = entry_name;
    for (std::size_t rank = 0; rank < std::size(EXTENSIONS); ++rank) {
      const std::string_view extension = EXTENSIONS[rank];
      // An entry fits one ending at most: "a.svgz" does not end with ".svg". A file named just
      // ".png" has no stem and is left out.
      if (entry.size() > extension.size() && entry.ends_with(extension)) {
        names.emplace_back(rank, entry_name);
      }
    }
  }
  g_dir_close(listing);
  // Directory order is arbitrary; sorting by rank, then name, makes the result the same on each
  // run.
  std::sort(names.begin(), names.end());
  for (const auto& [rank, entry] : names) {
    const std::string stem = entry.substr(0, entry.size() - std::strlen(EXTENSIONS[rank]));
    t.files[stem].push_back({dir, base, rank, folder + "/" + entry});
  }
}

void IconThemeLookup::add_theme_base(Theme& t, ThemeBase theme_base) {
  const auto top = folder_modified(theme_base.folder);
  if (!top) return;  // the theme has no folder in this base
  std::optional<std::vector<std::string_view>> cached;
  // A change to the theme folder itself after the cache was written makes the whole cache
  // unusable, since a subfolder may have been added or removed.
  if (theme_base.cache && !icon_cache_older(theme_base.cache->modified, *top)) {
    cached = icon_cache_directories(theme_base.cache->bytes());
  }
  // From here on, a cache that is still set is one whose folder list could be read.
  if (!cached) theme_base.cache.reset();
  // Both vectors run parallel to t.dirs, which must therefore be complete and sorted before any
  // base is added.
  theme_base.cache_dir.assign(t.dirs.size(), std::nullopt);
  theme_base.listed.assign(t.dirs.size(), false);
  const std::size_t base = t.bases.size();
  // The names in `cached` point into the mapped file. Moving the base hands over the mapping
  // without moving its bytes, so they stay valid.
  t.bases.push_back(std::move(theme_base));
  // The reference holds through the loop below because nothing there appends to t.bases.
  const ThemeBase& added = t.bases.back();
  std::unordered_map<std::string_view, std::size_t> cache_index;
  for (std::size_t k = 0; cached && k < cached->size(); ++k) cache_index.emplace((*cached)[k], k);
  // Folder (relative) -> whether it exists and is not newer than the cache.
  std::unordered_map<std::string, bool> fresh;
  // Remembers each answer, so a parent shared by many folders is examined once. A missing folder
  // counts as not fresh. Call it only while the base has a cache, whose time it compares.
  const auto is_fresh = [&](const std::string& relative) {
    const auto [at, added_now] = fresh.try_emplace(relative, false);
    if (added_now) {
      const auto modified = folder_modified(added.folder + "/" + relative);
      at->second = modified && !icon_cache_older(added.cache->modified, *modified);
    }
    return at->second;
  };
  for (std::size_t d = 0; d < t.dirs.size(); ++d) {
    if (!added.cache) {
      list_theme_dir(t, d, base);
      continue;
    }
    // A file added to a folder, or a folder moved into one, changes the folder it went into.
    const std::string& path = t.dirs[d].path;
    // For "48x48/apps" the loop checks "48x48", and the test after it the whole path. One parent
    // newer than the cache is enough to have the folder listed instead.
    bool stale = false;
    for (std::size_t slash = path.find('/'); !stale && slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      stale = !is_fresh(path.substr(0, slash));
    }
    if (!stale && is_fresh(path)) {
      // A fresh folder that the cache does not name is neither listed nor given an index: it is
      // taken to be empty for as long as the cache holds good.
      if (const auto found = cache_index.find(path); found != cache_index.end()) {
        t.bases[base].cache_dir[d] = found->second;
      }
    } else {
      list_theme_dir(t, d, base);  // lists nothing when the folder is missing
    }
  }
}

std::vector<IconThemeLookup::ThemeFile> IconThemeLookup::theme_files(Theme& t,
                                                                     const std::string& icon) {
  std::vector<ThemeFile> files;
  // Copied, because the cache's files are added for this call only and t.files must keep just what
  // was listed.
  if (const auto listed = t.files.find(icon); listed != t.files.end()) files = listed->second;
  std::vector<IconCacheImage> images;
  for (std::size_t base = 0; base < t.bases.size(); ++base) {
    ThemeBase& theme_base = t.bases[base];
    if (!theme_base.cache) continue;
    const IconCacheLookup looked = icon_cache_images(theme_base.cache->bytes(), icon, images);
    if (looked == IconCacheLookup::absent) continue;
    if (looked == IconCacheLookup::malformed) {
      // Not trusted any further, nor its word that a folder is empty: the folders not listed
      // yet are listed, and the lookup starts again.
      theme_base.cache.reset();
      // Folders already listed are passed over, or their files would enter t.files twice.
      for (std::size_t d = 0; d < t.dirs.size(); ++d) {
        if (!theme_base.listed[d]) list_theme_dir(t, d, base);
        theme_base.cache_dir[d].reset();
      }
      // Files gathered so far are dropped with this call. The recursion ends because each round
      // removes one base's cache for good.
      return theme_files(t, icon);
    }
    for (const IconCacheImage& image : images) {
      // No stop at the first match: a folder named twice in the index has two entries in t.dirs
      // with the same cache index. An entry without an index equals none.
      for (std::size_t d = 0; d < t.dirs.size(); ++d) {
        if (theme_base.cache_dir[d] != image.directory) continue;
        for (const auto& [rank, ending] : CACHED_ENDINGS) {
          // Endings of 6, for example, hold the bits 4 and 2 and so give a .png and an .svg path.
          // The paths rest on the cache's word; in_theme checks that the files exist.
          if ((image.endings & ending) == 0) continue;
          files.push_back(
              {d, base, rank,
               theme_base.folder + "/" + t.dirs[d].path + "/" + icon + EXTENSIONS[rank]});
        }
      }
    }
  }
  // Within a folder the base counts before the ending: an .xpm in the first base comes before a
  // .png in the second.
  std::sort(files.begin(), files.end(), [](const ThemeFile& a, const ThemeFile& b) {
    return std::tie(a.dir, a.base, a.extension) < std::tie(b.dir, b.base, b.extension);
  });
  return files;
}

IconThemeLookup::Theme& IconThemeLookup::theme(const std::string& name) {
  auto found = themes_.find(name);
  if (found != themes_.end()) return found->second;
  // Entered before the index is read, so that a theme that is not found is remembered too, with
  // exists left as it was.
  Theme& t = themes_[name];
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  // The first index.theme describes the theme; its folders may lie in every base.
  if (!load_index(paths_.base_dirs, name, file.get())) return t;
  t.exists = true;
  gsize count = 0;
  if (gchar** inherits =
          g_key_file_get_string_list(file.get(), THEME_GROUP, "Inherits", &count, nullptr)) {
    for (gsize k = 0; k < count; ++k) t.inherits.emplace_back(inherits[k]);
    g_strfreev(inherits);
  }
  gchar** dirs =
      g_key_file_get_string_list(file.get(), THEME_GROUP, "Directories", &count, nullptr);
  for (gsize k = 0; dirs != nullptr && k < count; ++k) {
    const char* group = dirs[k];
    // A folder that is listed but has no group of its own has no known size and is skipped.
    if (!g_key_file_has_group(file.get(), group)) continue;
    ThemeDir dir;
    dir.path = group;
    dir.scale = integer_key(file.get(), group, "Scale", 1);
    dir.size = integer_key(file.get(), group, "Size", 0);
    // A missing Size reads as 0 and drops the folder here, so later code can count on a positive
    // size and a scale of at least 1.
    if (dir.size <= 0 || dir.scale < 1) continue;
    gchar* type = g_key_file_get_string(file.get(), group, "Type", nullptr);
    // Any other Type, or none, leaves the default of ThemeDir.
    if (type != nullptr && std::string_view(type) == "Fixed") dir.type = DirType::fixed;
    if (type != nullptr && std::string_view(type) == "Scalable") dir.type = DirType::scalable;
    g_free(type);
    dir.min_size = integer_key(file.get(), group, "MinSize", dir.size);
    dir.max_size = integer_key(file.get(), group, "MaxSize", dir.size);
    dir.threshold = integer_key(file.get(), group, "Threshold", 2);
    t.dirs.push_back(dir);
  }
  g_strfreev(dirs);
  // Scale 1 first, then the nearest: a stable sort keeps the listed order within a scale.
  std::stable_sort(t.dirs.begin(), t.dirs.end(),
                   [](const ThemeDir& a, const ThemeDir& b) { return a.scale < b.scale; });
  // Comes after the sort because files and cache indexes refer to folders by their position in
  // t.dirs.
  for (const std::string& base : paths_.base_dirs) {
    ThemeBase theme_base;
    theme_base.folder = base + "/" + name;
    theme_base.cache = icon_cache_open(theme_base.folder);
    add_theme_base(t, std::move(theme_base));
  }
  return t;
}

// Sizes in pixels (Size x Scale), in 64 bits: the values come from a file.
bool IconThemeLookup::matches(const ThemeDir& dir) const {
  const std::int64_t want = size_, scale = dir.scale;
  switch (dir.type) {
    case DirType::fixed:
      return dir.size * scale == want;
    case DirType::scalable:
      return dir.min_size * scale <= want && want <= dir.max_size * scale;
    case DirType::threshold:
      // Size 48 with Threshold 2 accepts 46 to 50 at scale 1 and 92 to 100 at scale 2. The cast
      // comes before the subtraction, as two extreme ints could overflow there.
      return (std::int64_t{dir.size} - dir.threshold) * scale <= want &&
             want <= (std::int64_t{dir.size} + dir.threshold) * scale;
  }
  return false;
}

std::int64_t IconThemeLookup::distance(const ThemeDir& dir) const {
  const std::int64_t want = size_, scale = dir.scale;
  switch (dir.type) {
    case DirType::fixed:
      return std::abs(dir.size * scale - want);
    case DirType::scalable:
      // With sizes 16 to 64 at scale 1, a wanted 96 is 32 away.
      if (want < dir.min_size * scale) return dir.min_size * scale - want;
      if (want > dir.max_size * scale) return want - dir.max_size * scale;
      return 0;
    case DirType::threshold:
      // The threshold decides whether there is a distance, but MinSize and MaxSize decide how
      // much. Both default to Size, so Size 48, Threshold 2 and a wanted 32 give 16.
      if (want < (std::int64_t{dir.size} - dir.threshold) * scale)
        return dir.min_size * scale - want;
      if (want > (std::int64_t{dir.size} + dir.threshold) * scale)
        return want - dir.max_size * scale;
      return 0;
  }
  // The largest value is never below closest_distance in in_theme, so such a folder is not chosen.
  return INT64_MAX;
}

std::optional<std::string> IconThemeLookup::in_theme(const std::string& theme_name,
                                                     const std::string& icon) {
  Theme& t = theme(theme_name);
  if (!t.exists) return std::nullopt;
  const std::vector<ThemeFile> files = theme_files(t, icon);
  if (files.empty()) return std::nullopt;
  // The icon's first file in the folder that is a regular file.
  const auto in_folder = [&](std::size_t d) -> std::optional<std::string> {
    for (const ThemeFile& file : files) {
      if (file.dir == d && is_file(file.path)) return file.path;
    }
    return std::nullopt;
  };
  // The folders are sorted by scale; each scale is searched whole before the next.
  for (std::size_t begin = 0; begin < t.dirs.size();) {
    std::size_t end = begin;
    while (end < t.dirs.size() && t.dirs[end].scale == t.dirs[begin].scale) ++end;
    // An exact fit wins at once, the first in the index's order if there are several.
    for (std::size_t d = begin; d < end; ++d) {
      if (!matches(t.dirs[d])) continue;
      if (auto file = in_folder(d)) return file;
    }
    std::optional<std::string> closest;
    std::int64_t closest_distance = INT64_MAX;
    for (std::size_t d = begin; d < end; ++d) {
      const std::int64_t distance_d = distance(t.dirs[d]);
      // Equal distances keep the earlier folder: for a wanted 48, folders of 32 and 64 are both 16
      // away and the first listed wins. Testing this first also saves looking at files that could
      // not win.
      if (distance_d >= closest_distance) continue;
      if (auto file = in_folder(d)) {
        closest = file;
        closest_distance = distance_d;
      }
    }
    // A file of any size at a lower scale beats an exact fit at a higher one: for a wanted 96, a
    // 16 pixel icon at scale 1 is returned before 48 at scale 2 is tried.
    if (closest) return closest;
    begin = end;
  }
  return std::nullopt;
}

bool IconThemeLookup::listed(const std::string& folder, const std::string& file) {
  auto found = listings_.find(folder);
  if (found == listings_.end()) {
    // A folder that cannot be opened keeps an empty set and is not tried again.
    std::set<std::string>& names = listings_[folder];
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(dir)) names.insert(name);
      g_dir_close(dir);
    }
    found = listings_.find(folder);
  }
  // The listing also holds subfolders and may have aged, so the file itself is checked as well.
  return found->second.count(file) != 0 && is_file(folder + "/" + file);
}

std::optional<std::string> IconThemeLookup::first_file(const std::vector<std::string>& folders,
                                                       const std::string& name) {
  // All endings are tried in one folder before the next, so folder order outweighs the preferred
  // ending.
  for (const std::string& folder : folders) {
    for (const char* extension : EXTENSIONS) {
      if (listed(folder, name + extension)) return folder + "/" + name + extension;
    }
  }
  return std::nullopt;
}

std::optional<std::string> IconThemeLookup::find(const std::string& icon) {
  if (icon.empty()) return std::nullopt;
  if (icon.front() == '/') {
    if (is_file(icon)) return icon;
    return std::nullopt;
  }
  std::string name = icon;
  // "firefox.png" is looked up as "firefox", while "org.example.Maps" stays whole because its last
  // part is no known ending. One ending at most is removed.
  for (const char* extension : EXTENSIONS) {
    if (name.size() > std::string_view(extension).size() && name.ends_with(extension)) {
      name.resize(name.size() - std::string_view(extension).size());
      break;
    }
  }
  if (name.find('/') != std::string::npos) return std::nullopt;
  // The theme, its ancestors depth first (each once), hicolor last.
  std::vector<std::string> chain;
  std::set<std::string> visited;
  std::vector<std::string> pending = {theme_};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    // The visited set ends circles of themes that inherit from each other. hicolor is skipped
    // wherever it turns up, even as the chosen theme, and added once at the end.
    if (!visited.insert(current).second || current == "hicolor") continue;
    chain.push_back(current);
    const std::vector<std::string>& parents = theme(current).inherits;
    // Pushed in reverse because the last one pushed is taken first: for parents "a,b", a and all
    // its ancestors come before b.
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) pending.push_back(*it);
  }
  chain.push_back("hicolor");
  for (const std::string& theme_name : chain) {
    if (auto file = in_theme(theme_name, name)) return file;
  }
  // The themes were searched without regard to the ending given. Here the exact name is tried in
  // all pixmap folders before first_file accepts another ending.
  if (name != icon) {  // "name.png" as given
    for (const std::string& folder : paths_.pixmap_dirs) {
      if (listed(folder, icon)) return folder + "/" + icon;
    }
  }
  return first_file(paths_.pixmap_dirs, name);
}
