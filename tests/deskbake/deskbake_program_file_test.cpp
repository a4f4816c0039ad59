// The commands that call deskbake again (-launch) name this deskbake's own file however it was
// started: along PATH, by a relative name, by an absolute one, with an argument 0 that names
// another program. A deskbake installed elsewhere takes no default icons from the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(DeskbakeProgramFile, FoundHoweverItWasStarted) {
  TempDir dir;
  const std::string deskbake = build_path("tools/deskbake/deskbake");
  const std::string own = fs::canonical(deskbake).string();
  fs::create_directories(dir.path() / "data/applications");
  // A command with ")" cannot stand in a configuration field: it goes through -launch.
  std::ofstream(dir.file("data/applications/paren.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Paren\nExec=sh -c \"echo x\\\\)\"\nIcon=red\n";
  fs::create_directories(dir.path() / "data/pixmaps");
  std::ofstream(dir.file("data/pixmaps/red.svg"))
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
         "<rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>\n";
  fs::create_directories(dir.path() / "bin");
  fs::create_symlink(own, dir.path() / "bin/deskbake");
  // Someone else's deskbake, first in PATH.
  fs::create_directories(dir.path() / "planted");
  std::ofstream(dir.file("planted/deskbake")) << "#!/bin/sh\nexit 0\n";
  fs::permissions(dir.file("planted/deskbake"), fs::perms::owner_all);
  // And a decoder where that one would find its own.
  const fs::path decoder =
      dir.path() / "planted" /
      fs::path(PICTURE_DECODER_FILE).lexically_relative(fs::path(own).parent_path());
  const std::string marker = dir.file("planted-decoder-ran");
  fs::create_directories(decoder.parent_path());
  std::ofstream(decoder) << "#!/bin/sh\ntouch '" << marker << "'\nexit 1\n";
  fs::permissions(decoder, fs::perms::owner_all);
  const std::string options =
      " -icondir '" + dir.file("icons") + "' -map '" ORVEX_SOURCE_DIR "/data/system.map'";
  const std::string started[] = {
      "exec deskbake" + options,
      "cd '" + fs::path(own).parent_path().string() + "' && exec ./deskbake" + options,
      "exec '" + deskbake + "'" + options,
      "PATH='" + dir.file("planted") + "':$PATH exec -a deskbake '" + deskbake + "'" + options,
      "exec -a '" + dir.file("planted/deskbake") + "' '" + deskbake + "'" + options,
  };
  ProgramOptions environment;
  environment.env = {{"XDG_DATA_HOME", dir.file("data")},
                     {"XDG_DATA_DIRS", dir.file("none")},
                     {"HOME", dir.file("home")},
                     {"PATH", dir.file("bin") + ":/usr/bin:/bin"}};
  for (const std::string& command : started) {
    SCOPED_TRACE(command);
    const ProgramResult r = run_program({"/bin/bash", "-c", command}, environment);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("(Paren) (apps/paren.info) (exec " + own + " -launch paren.desktop)\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(marker)) << "the planted decoder ran";
    fs::remove_all(dir.path() / "icons");
  }
}

TEST(DeskbakeProgramFile, AnotherCopyTakesNoDefaultIconsFromTheBuildTree) {
  if (fs::exists(ORVEX_LIBRARY_DIR_SETTING "icons/def_tool.info")) {
    GTEST_SKIP() << "default icons installed in " ORVEX_LIBRARY_DIR_SETTING;
  }
  TempDir dir;
  const fs::path built = fs::canonical(build_path("tools/deskbake/deskbake"));
  const fs::path copy = dir.path() / "tools/deskbake/deskbake";
  fs::create_directories(copy.parent_path());
  fs::copy_file(built, copy);
  const ProgramResult r = run_program(
      {copy.string(), "-icondir", dir.file("icons"), "-map", ORVEX_SOURCE_DIR "/data/system.map"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("def_tool.info: no default icon that loads in " ORVEX_LIBRARY_DIR_SETTING
                       "icons\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.file("icons/def_tool.info")));
}

}  // namespace
