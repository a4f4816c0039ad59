// Default icons and icon_for_path against a real pipe peer standing in for the window manager.
// Each test runs in its own process, so each starts with an empty icon-directory cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/icon/icon_loader.h"
#include "support/icons/icon_default.h"
#include "support/icons/icon_for_path.h"
#include "tests/icons/icon_bytes_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/module_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// A directory of default icons whose box width tells which type's file was loaded.
struct DefaultIcons {
  TempDir dir;
  // Type codes start at 1 and the name table at 0, hence code - 1. The widths run from 101 to 108,
  // so a width minus 100 gives back the code.
  DefaultIcons() {
    for (int code = 1; code <= 8; ++code)
      dir.write(std::string("def_") + ICON_TYPE_NAMES[code - 1] + ".info",
                icon_header({.box_width = 100 + code}) + image_block({}));
  }
  std::string path() const { return dir.path().string(); }
};

// Counts the directory requests the peer received. It also expects each one to carry window 0 and
// no payload, so a malformed request fails the calling test even when the count is right.
int queries(const ModulePeer& peer) {
  int n = 0;
  for (const auto& c : peer.commands())
    if (c.code == CMD_QUERY_ICON_DIR) {
      EXPECT_EQ(c.window, 0u);
      EXPECT_TRUE(c.payload.empty());
      ++n;
    }
  return n;
}

TEST(IconLoadDefault, EachTypeLoadsItsOwnFile) {
  DefaultIcons icons;
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(icons.path()));
  peer.start();
  for (int code = 1; code <= 8; ++code) {
    IconHandle icon(icon_load_default(code));
    ASSERT_TRUE(icon) << code;
    EXPECT_EQ(icon->box_width, 100 + code);
  }
  EXPECT_EQ(queries(peer), 1);  // fetched once, then taken from the cache
}

TEST(IconLoadDefault, CodesOutsideTheTypesAskNothing) {
  DefaultIcons icons;
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(icons.path()));
  peer.start();
  // 256 + 3 has the low byte of a valid code, so it would load an icon if the code were cut to a
  // byte before the range check.
  for (int code : {0, 9, -1, 256 + 3}) EXPECT_EQ(icon_load_default(code), nullptr) << code;
  EXPECT_EQ(queries(peer), 0);
  IconHandle icon(icon_load_default(ICON_TOOL));
  ASSERT_TRUE(icon);
  // The total also shows that the rejected codes sent no command of another kind.
  ASSERT_EQ(peer.commands().size(), 2u);  // the greeting, then the one query
}

// The peer first fails, then answers with nothing, then gives the path. Neither bad answer may be
// remembered, so the first three calls each ask; the fourth finds the path in the cache, which
// makes three queries.
TEST(IconLoadDefault, FailedFetchIsAskedAgain) {
  DefaultIcons icons;
  ModulePeer peer;
  peer.once(CMD_QUERY_ICON_DIR, PeerReply::failure());
  peer.once(CMD_QUERY_ICON_DIR, PeerReply::empty());
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(icons.path()));
  peer.start();
  EXPECT_EQ(icon_load_default(ICON_DRAWER), nullptr);
  EXPECT_EQ(icon_load_default(ICON_DRAWER), nullptr);
  IconHandle first(icon_load_default(ICON_DRAWER));
  IconHandle second(icon_load_default(ICON_DISK));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->box_width, 102);
  EXPECT_EQ(second->box_width, 101);
  EXPECT_EQ(queries(peer), 3);
}

// A missing icon file is not a failed fetch: the directory stays cached, so the second type loads
// without another query.
TEST(IconLoadDefault, MissingFileKeepsTheDirectory) {
  DefaultIcons icons;
  std::filesystem::remove(icons.dir.file("def_kick.info"));
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(icons.path()));
  peer.start();
  EXPECT_EQ(icon_load_default(ICON_KICK), nullptr);
  IconHandle icon(icon_load_default(ICON_APPICON));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->box_width, 108);
  EXPECT_EQ(queries(peer), 1);
}

// Uses the icons made by the build, so that must have run first. The type stored in each file has
// to match the code in its name.
TEST(IconLoadDefault, BakedDefaultIconsLoad) {
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(build_path("data/icons")));
  peer.start();
  for (int code = 1; code <= 8; ++code) {
    IconHandle icon(icon_load_default(code));
    ASSERT_TRUE(icon) << ICON_TYPE_NAMES[code - 1];
    EXPECT_EQ(icon->icon_type, code);
  }
}

// An object's own .info file comes before the default for its kind, and a link is followed to its
// target. For regular files the mode bits decide: a read or execute bit, even 0004 for others
// alone, gives the tool icon, while write bits alone or no bits give the project icon.
TEST(IconForPath, ObjectsOfEachKind) {
  DefaultIcons icons;
  TempDir tree;
  std::filesystem::create_directory(tree.file("own_dir"));
  tree.write("own_dir.info", icon_header({.box_width = 7}) + image_block({}));
  std::filesystem::create_directory(tree.file("plain_dir"));
  std::filesystem::create_symlink(tree.file("plain_dir"), tree.file("link_to_dir"));
  // Checked because a fifo that was never made would also yield no icon, and its case would pass
  // for the wrong reason.
  ASSERT_EQ(mkfifo(tree.file("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    mode_t mode;  // for regular files made here; 0xFFFF: made above
    int width;    // box width of the icon expected, 0 for none
  };
  const Case cases[] = {
      {tree.file("own_dir"), 0xFFFF, 7},
      {tree.file("plain_dir"), 0xFFFF, 100 + ICON_DRAWER},
      {tree.file("link_to_dir"), 0xFFFF, 100 + ICON_DRAWER},
      {tree.file("absent"), 0xFFFF, 0},
      {tree.file("fifo"), 0xFFFF, 0},
      {"/dev/null", 0xFFFF, 100 + ICON_DEVICE},
      {tree.file("f0644"), 0644, 100 + ICON_TOOL},
      {tree.file("f0400"), 0400, 100 + ICON_TOOL},
      {tree.file("f0004"), 0004, 100 + ICON_TOOL},
      {tree.file("f0100"), 0100, 100 + ICON_TOOL},
      {tree.file("f0200"), 0200, 100 + ICON_PROJECT},
      {tree.file("f0000"), 0000, 100 + ICON_PROJECT},
      {tree.file("f0222"), 0222, 100 + ICON_PROJECT},
  };
  for (const auto& c : cases) {
    if (c.mode != 0xFFFF) {
      // The case holds the full path while write takes a name inside the directory, so the
      // directory and its slash are cut off.
      tree.write(c.path.substr(tree.path().string().size() + 1), "data");
      // The mode is set after the content is written, since several modes deny writing. chmod also
      // ignores the umask, so the bits are exactly those of the case.
      ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    }
  }
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(icons.path()));
  peer.start();
  for (const auto& c : cases) {
    IconHandle icon(icon_for_path(c.path.c_str()));
    if (c.width == 0) {
      EXPECT_FALSE(icon) << c.path;
    } else {
      ASSERT_TRUE(icon) << c.path;
      EXPECT_EQ(icon->box_width, c.width) << c.path;
    }
  }
}

// A plain directory without its own .info needs the default icon, and so the directory query. Each
// of the two lookups asks again, because a failed answer is not cached.
TEST(IconForPath, NoDefaultWithoutTheWindowManager) {
  TempDir tree;
  std::filesystem::create_directory(tree.file("d"));
  ModulePeer peer;
  peer.on(CMD_QUERY_ICON_DIR, PeerReply::failure());
  peer.start();
  EXPECT_EQ(icon_for_path(tree.file("d").c_str()), nullptr);
  EXPECT_EQ(icon_for_path(tree.file("d").c_str()), nullptr);
  EXPECT_EQ(queries(peer), 2);
}

}  // namespace
