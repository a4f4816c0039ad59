// The themed icon lookup on a theme tree of the test's own, with the themes' icon-theme.cache
// files made by the real gtk-update-icon-cache and without them: the same files are chosen, a
// cache older than a folder gives way to listing that folder, and a damaged cache is not trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/deskbake/icon_theme_cache.h"
#include "tools/deskbake/icon_theme_lookup.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* UPDATE_CACHE = "/usr/bin/gtk-update-icon-cache";
// The theme folders of the tree, below its two base directories.
const std::vector<std::string> THEME_FOLDERS = {"b1/Kid", "b2/Kid", "b2/Mom", "b1/hicolor"};
// The time every cache is given; the folders are older unless a case says otherwise.
constexpr time_t CACHE_TIME = 1700000000;

void put(const TempDir& dir, const std::string& name, const std::string& text = "") {
  fs::create_directories(fs::path(dir.file(name)).parent_path());
  std::ofstream(dir.file(name)) << text;
}

void make_tree(const TempDir& dir) {
  put(dir, "b1/Kid/index.theme",
      "[Icon Theme]\nName=Kid\nInherits=Mom\n"
      "Directories=16x16/apps,48x48/apps,scalable/apps,24x24@2/apps,22x22/apps\n\n"
      "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\n\n"
      "[22x22/apps]\nSize=22\nType=Fixed\n\n"
      "[scalable/apps]\nSize=64\nType=Scalable\nMinSize=8\nMaxSize=512\n\n"
      "[24x24@2/apps]\nSize=24\nScale=2\nType=Fixed\n");
  for (const char* file :
       {"b1/Kid/16x16/apps/one.png", "b1/Kid/16x16/apps/one.svg", "b1/Kid/16x16/apps/two.xpm",
        "b1/Kid/16x16/apps/org.example.Long-name_2.png", "b1/Kid/48x48/apps/one.png",
        "b1/Kid/48x48/apps/three.svg", "b1/Kid/scalable/apps/one.svg",
        "b1/Kid/scalable/apps/four.svg", "b1/Kid/24x24@2/apps/five.png",
        "b2/Kid/48x48/apps/six.png", "b2/Kid/16x16/apps/one.xpm", "b2/Mom/32x32/apps/mom.png",
        "b2/Mom/32x32/apps/one.png", "b1/hicolor/48x48/apps/hi.png",
        "b1/hicolor/48x48/apps/mom.png"}) {
    put(dir, file);
  }
  fs::create_directories(dir.file("b1/Kid/22x22/apps"));  // empty: a cache does not list it
  put(dir, "b2/Mom/index.theme",
      "[Icon Theme]\nName=Mom\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
  put(dir, "b1/hicolor/index.theme",
      "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\n");
}

void set_time(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Caches for every theme folder by the real tool, every folder of the tree older than them.
void make_caches(const TempDir& dir) {
  ASSERT_TRUE(fs::exists(UPDATE_CACHE)) << "gtk-update-icon-cache (scripts/install-deps.sh)";
  for (const std::string& theme : THEME_FOLDERS) {
    const ProgramResult r = run_program({UPDATE_CACHE, "-f", "-q", "-t", dir.file(theme)});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_directory()) set_time(entry.path().string(), CACHE_TIME - 10);
  }
  for (const std::string& theme : THEME_FOLDERS) {
    set_time(dir.file(theme + "/" + ICON_CACHE_FILE), CACHE_TIME);
  }
}

std::optional<std::string> look_up(const TempDir& dir, const std::string& icon, int size) {
  IconThemeLookup lookup({{dir.file("b1"), dir.file("b2")}, {}}, "Kid", size);
  auto found = lookup.find(icon);
  if (found) found = fs::path(*found).lexically_relative(dir.path()).string();
  return found;
}

struct Want {
  const char* icon;
  int size;
  std::optional<std::string> file;  // relative to the tree
};

const std::vector<Want> WANTS = {
    {"one", 16, "b1/Kid/16x16/apps/one.png"},  // PNG first, the first base first
    {"one", 48, "b1/Kid/48x48/apps/one.png"},
    {"one", 64, "b1/Kid/scalable/apps/one.svg"},
    {"one.png", 20, "b1/Kid/scalable/apps/one.svg"},
    {"two", 64, "b1/Kid/16x16/apps/two.xpm"},  // the closest size
    {"org.example.Long-name_2", 16, "b1/Kid/16x16/apps/org.example.Long-name_2.png"},
    {"five", 48, "b1/Kid/24x24@2/apps/five.png"},
    {"six", 48, "b2/Kid/48x48/apps/six.png"},  // the theme's folder in the second base
    {"mom", 32, "b2/Mom/32x32/apps/mom.png"},  // the parent before hicolor
    {"hi", 48, "b1/hicolor/48x48/apps/hi.png"},
    {"none", 48, std::nullopt},
};

TEST(IconThemeLookup, TheSameFilesWithAndWithoutTheCaches) {
  for (const bool cached : {false, true}) {
    TempDir dir;
    make_tree(dir);
    if (cached) make_caches(dir);
    for (const Want& want : WANTS) {
      EXPECT_EQ(look_up(dir, want.icon, want.size), want.file)
          << want.icon << " at " << want.size << (cached ? ", cached" : "");
    }
  }
}

// A file added after the cache was written: unseen while every folder on its way is as old as
// the cache (which shows the cache is read), found as soon as one of them is newer.
TEST(IconThemeLookup, AFolderNewerThanTheCacheIsListed) {
  struct Case {
    const char* newer;  // relative to the theme folder; none: nothing is newer
    bool found;
  };
  for (const Case c :
       {Case{nullptr, false}, Case{"48x48/apps", true}, Case{"48x48", true}, Case{".", true}}) {
    TempDir dir;
    make_tree(dir);
    make_caches(dir);
    put(dir, "b1/Kid/48x48/apps/late.png");
    set_time(dir.file("b1/Kid/48x48/apps"), CACHE_TIME);
    if (c.newer != nullptr) set_time(dir.file(std::string("b1/Kid/") + c.newer), CACHE_TIME + 1);
    EXPECT_EQ(look_up(dir, "late", 48),
              c.found ? std::optional<std::string>("b1/Kid/48x48/apps/late.png") : std::nullopt)
        << (c.newer ? c.newer : "nothing newer");
    EXPECT_EQ(look_up(dir, "one", 48), "b1/Kid/48x48/apps/one.png");
  }
}

// A damaged cache (as fresh as its folders): the folders are listed and the same files found.
TEST(IconThemeLookup, ADamagedCacheIsNotTrusted) {
  struct Damage {
    const char* what;
    std::size_t keep;  // bytes kept
    std::size_t at;    // a byte overwritten with 0xff, when below keep
  };
  for (const Damage d :
       {Damage{"only the header", 12, 99}, Damage{"half", 0, 999999},
        Damage{"a version of its own", 99999, 1}, Damage{"the folder list's offset", 99999, 8},
        Damage{"the hash table's bucket count", 99999, 5}}) {
    TempDir dir;
    make_tree(dir);
    make_caches(dir);
    const std::string cache = dir.file(std::string("b1/Kid/") + ICON_CACHE_FILE);
    std::string bytes = read_file(cache);
    const std::size_t keep = d.keep == 0 ? bytes.size() / 2 : std::min(d.keep, bytes.size());
    bytes.resize(keep);
    if (d.at < bytes.size()) bytes[d.at] = '\xff';
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes;
    set_time(cache, CACHE_TIME);
    // A file the damaged cache cannot know of, in a folder it says nothing of, is found too.
    put(dir, "b1/Kid/22x22/apps/late.png");
    set_time(dir.file("b1/Kid/22x22/apps"), CACHE_TIME);
    EXPECT_EQ(look_up(dir, "late", 22), "b1/Kid/22x22/apps/late.png") << d.what;
    for (const Want& want : WANTS) {
      EXPECT_EQ(look_up(dir, want.icon, want.size), want.file) << want.icon << ", " << d.what;
    }
  }
}

// A FIFO in place of an index.theme is passed over without waiting for a writer: the theme is
// described by its index.theme in the next base directory. The lookup runs in a child, so that a
// hang ends the test instead of holding it.
TEST(IconThemeLookup, AFifoInPlaceOfTheIndexIsPassedOver) {
  TempDir dir;
  make_tree(dir);
  fs::rename(dir.file("b1/Kid/index.theme"), dir.file("b2/Kid/index.theme"));
  ASSERT_EQ(mkfifo(dir.file("b1/Kid/index.theme").c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        alarm(10);
        std::exit(look_up(dir, "one", 48) == "b1/Kid/48x48/apps/one.png" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The pixmaps folders are those of the data directories, none besides.
TEST(IconThemeLookup, PixmapsBelowEveryDataDirectory) {
  ASSERT_EQ(setenv("XDG_DATA_HOME", "/nowhere/home", 1), 0);
  ASSERT_EQ(setenv("XDG_DATA_DIRS", "/nowhere/a:/nowhere/b", 1), 0);
  const IconSearchPaths paths = default_icon_search_paths();
  EXPECT_EQ(paths.pixmap_dirs,
            (std::vector<std::string>{"/nowhere/home/pixmaps", "/nowhere/a/pixmaps",
                                      "/nowhere/b/pixmaps"}));
}

}  // namespace
