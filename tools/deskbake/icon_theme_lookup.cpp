#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "desktop_entries.h"
#include "icon_theme_lookup.h"

namespace {

constexpr const char* EXTENSIONS[] = {".png", ".svg", ".xpm"};

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

bool is_file(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

int integer_key(GKeyFile* file, const char* group, const char* key, int fallback) {
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(file, group, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

// The first file of the name with one of the extensions in one of the folders.
std::optional<std::string> first_file(const std::vector<std::string>& folders,
                                      const std::string& name) {
  for (const std::string& folder : folders) {
    for (const char* extension : EXTENSIONS) {
      std::string path = folder + "/" + name + extension;
      if (is_file(path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace

IconSearchPaths default_icon_search_paths() {
  IconSearchPaths paths;
  paths.base_dirs.push_back(std::string(g_get_home_dir()) + "/.icons");
  for (const std::string& data : data_directories()) {
    paths.base_dirs.push_back(data + "/icons");
    paths.pixmap_dirs.push_back(data + "/pixmaps");
  }
  if (std::find(paths.pixmap_dirs.begin(), paths.pixmap_dirs.end(), "/usr/share/pixmaps") ==
      paths.pixmap_dirs.end()) {
    paths.pixmap_dirs.push_back("/usr/share/pixmaps");
  }
  return paths;
}

IconThemeLookup::IconThemeLookup(IconSearchPaths paths, std::string theme, int size)
    : paths_(std::move(paths)), theme_(std::move(theme)), size_(size) {}

const IconThemeLookup::Theme& IconThemeLookup::theme(const std::string& name) {
  auto found = themes_.find(name);
  if (found != themes_.end()) return found->second;
  Theme& t = themes_[name];
  for (const std::string& base : paths_.base_dirs) {
    const std::string index = base + "/" + name + "/index.theme";
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    g_key_file_set_list_separator(file.get(), ',');  // index.theme lists are comma-separated
    if (!g_key_file_load_from_file(file.get(), index.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    constexpr const char* GROUP = "Icon Theme";
    t.exists = true;
    gsize count = 0;
    if (gchar** inherits =
            g_key_file_get_string_list(file.get(), GROUP, "Inherits", &count, nullptr)) {
      for (gsize k = 0; k < count; ++k) t.inherits.emplace_back(inherits[k]);
      g_strfreev(inherits);
    }
    gchar** dirs = g_key_file_get_string_list(file.get(), GROUP, "Directories", &count, nullptr);
    for (gsize k = 0; dirs != nullptr && k < count; ++k) {
      const char* group = dirs[k];
      if (!g_key_file_has_group(file.get(), group)) continue;
      if (integer_key(file.get(), group, "Scale", 1) != 1) continue;
      ThemeDir dir;
      dir.path = group;
      dir.size = integer_key(file.get(), group, "Size", 0);
      if (dir.size <= 0) continue;
      gchar* type = g_key_file_get_string(file.get(), group, "Type", nullptr);
      if (type != nullptr && std::string_view(type) == "Fixed") dir.type = DirType::fixed;
      if (type != nullptr && std::string_view(type) == "Scalable") dir.type = DirType::scalable;
      g_free(type);
      dir.min_size = integer_key(file.get(), group, "MinSize", dir.size);
      dir.max_size = integer_key(file.get(), group, "MaxSize", dir.size);
      dir.threshold = integer_key(file.get(), group, "Threshold", 2);
      t.dirs.push_back(dir);
    }
    g_strfreev(dirs);
    break;  // the first index.theme describes the theme; its folders may lie in every base
  }
  return t;
}

bool IconThemeLookup::matches(const ThemeDir& dir) const {
  switch (dir.type) {
    case DirType::fixed:
      return dir.size == size_;
    case DirType::scalable:
      return dir.min_size <= size_ && size_ <= dir.max_size;
    case DirType::threshold:
      return dir.size - dir.threshold <= size_ && size_ <= dir.size + dir.threshold;
  }
  return false;
}

int IconThemeLookup::distance(const ThemeDir& dir) const {
  switch (dir.type) {
    case DirType::fixed:
      return std::abs(dir.size - size_);
    case DirType::scalable:
      if (size_ < dir.min_size) return dir.min_size - size_;
      if (size_ > dir.max_size) return size_ - dir.max_size;
      return 0;
    case DirType::threshold:
      if (size_ < dir.size - dir.threshold) return dir.min_size - size_;
      if (size_ > dir.size + dir.threshold) return size_ - dir.max_size;
      return 0;
  }
  return INT_MAX;
}

std::optional<std::string> IconThemeLookup::in_theme(const std::string& theme_name,
                                                     const std::string& icon) {
  const Theme& t = theme(theme_name);
  if (!t.exists) return std::nullopt;
  const auto folders = [&](const ThemeDir& dir) {
    std::vector<std::string> list;
    for (const std::string& base : paths_.base_dirs) {
      list.push_back(base + "/" + theme_name + "/" + dir.path);
    }
    return list;
  };
  for (const ThemeDir& dir : t.dirs) {
    if (!matches(dir)) continue;
    if (auto file = first_file(folders(dir), icon)) return file;
  }
  std::optional<std::string> closest;
  int closest_distance = INT_MAX;
  for (const ThemeDir& dir : t.dirs) {
    const int d = distance(dir);
    if (d >= closest_distance) continue;
    if (auto file = first_file(folders(dir), icon)) {
      closest = file;
      closest_distance = d;
    }
  }
  return closest;
}

std::optional<std::string> IconThemeLookup::find(const std::string& icon) {
  if (icon.empty()) return std::nullopt;
  if (icon.front() == '/') {
    if (is_file(icon)) return icon;
    return std::nullopt;
  }
  std::string name = icon;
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
    if (!visited.insert(current).second || current == "hicolor") continue;
    chain.push_back(current);
    const std::vector<std::string>& parents = theme(current).inherits;
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) pending.push_back(*it);
  }
  chain.push_back("hicolor");
  for (const std::string& theme_name : chain) {
    if (auto file = in_theme(theme_name, name)) return file;
  }
  if (name != icon) {  // "name.png" as given
    for (const std::string& folder : paths_.pixmap_dirs) {
      if (is_file(folder + "/" + icon)) return folder + "/" + icon;
    }
  }
  return first_file(paths_.pixmap_dirs, name);
}
