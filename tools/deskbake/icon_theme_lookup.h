#pragma once
// Icon lookup by the freedesktop icon-theme rules: the theme and its Inherits chain,
// then hicolor, then the pixmaps directories; within a theme an exact size match first, else the
// directory of the closest size. Scalable directories match every size in their range, so an SVG
// is taken wherever no bitmap of the exact size exists. Directories of Scale 1 are searched
// first, then those of the nearest scale (2, then 3, ...), their sizes taken in pixels.
// A theme's folders are known from its icon-theme.cache where that is current, as GTK knows
// them, so that a run reads a few pages instead of listing tens of thousands of files.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/deskbake/icon_theme_cache.h"

struct IconSearchPaths {
  std::vector<std::string> base_dirs;    // each holds <theme>/index.theme and its directories
  std::vector<std::string> pixmap_dirs;  // the fallback, searched for the bare name
};

// ~/.icons, then "icons" below every data directory; "pixmaps" below every data directory (the
// user's, then $XDG_DATA_DIRS or its default).
IconSearchPaths default_icon_search_paths();

// The icon themes installed below the search paths (an index.theme with an "Icon Theme" group
// that lists Directories; cursor themes list none), sorted by name, each once.
std::vector<std::string> installed_icon_themes(const IconSearchPaths& paths);
bool icon_theme_installed(const IconSearchPaths& paths, const std::string& name);

class IconThemeLookup {
 public:
  IconThemeLookup(IconSearchPaths paths, std::string theme, int size);
  // The file for an Icon value: an absolute path as it stands (when it exists), else the themed
  // lookup of the name (a ".png", ".svg", ".svgz" or ".xpm" ending is ignored); none when not
  // found.
  std::optional<std::string> find(const std::string& icon);

 private:
  enum class DirType { fixed, scalable, threshold };
  struct ThemeDir {
    std::string path;  // relative to the theme folder
    DirType type = DirType::threshold;
    int size = 0, min_size = 0, max_size = 0, threshold = 2, scale = 1;
  };
  // A file of an icon in one of the theme's folders: in search order by folder, then base
  // directory, then extension.
  struct ThemeFile {
    std::size_t dir;   // in Theme::dirs
    std::size_t base;  // in Theme::bases
    std::size_t extension;
    std::string path;
  };
  // The theme's folder in one base directory. Where it holds an icon-theme.cache that is not
  // older than the folders, their contents are taken from the cache; the others are listed.
  struct ThemeBase {
    std::string folder;
    std::optional<IconCacheFile> cache;
    // For each of Theme::dirs, its index in the cache's folder list; none where the folder
    // is listed instead (or not in the cache: empty when the cache was written).
    std::vector<std::optional<std::size_t>> cache_dir;
    std::vector<bool> listed;  // for each of Theme::dirs: listed into Theme::files
  };
  struct Theme {
    bool exists = false;
    std::vector<ThemeDir> dirs;
    std::vector<std::string> inherits;
    std::vector<ThemeBase> bases;
    // Icon name -> its files in the folders listed by hand (each listed once, when the theme is
    // first asked for, instead of asking each folder for each name and extension).
    std::unordered_map<std::string, std::vector<ThemeFile>> files;
  };
  // Lists the folder into t.files.
  static void list_theme_dir(Theme& t, std::size_t dir, std::size_t base);
  // Takes the base's folders from its cache where it is fresh, else lists them.
  static void add_theme_base(Theme& t, ThemeBase base);
  // The icon's files in the theme, in search order; a malformed cache turns to listing.
  std::vector<ThemeFile> theme_files(Theme& t, const std::string& icon);
  Theme& theme(const std::string& name);
  std::optional<std::string> in_theme(const std::string& theme_name, const std::string& icon);
  bool matches(const ThemeDir& dir) const;
  std::int64_t distance(const ThemeDir& dir) const;
  // The file is in the folder (each folder is listed once: a theme has hundreds of folders, and
  // asking for each name in each would cost a system call apiece) and is a regular file.
  bool listed(const std::string& folder, const std::string& file);
  // The first file of the name with one of the extensions in one of the folders.
  std::optional<std::string> first_file(const std::vector<std::string>& folders,
                                        const std::string& name);

  IconSearchPaths paths_;
  std::string theme_;
  int size_;
  std::map<std::string, Theme> themes_;
  std::map<std::string, std::set<std::string>> listings_;  // folder -> its names
};
