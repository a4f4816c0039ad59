// The commands that call deskbake again (-launch) name this deskbake's own file however it was
// started: along PATH, by a relative name, by an absolute one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(DeskbakeProgramFile, FoundHoweverItWasStarted) {
  TempDir dir;
  const std::string deskbake = build_path("tools/deskbake/deskbake");
  const std::string own = fs::canonical(deskbake).string();
  fs::create_directories(dir.path() / "data/applications");
  // A command with ")" cannot stand in a configuration field: it goes through -launch.
  std::ofstream(dir.file("data/applications/paren.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Paren\nExec=sh -c \"echo x\\\\)\"\n";
  fs::create_directories(dir.path() / "bin");
  fs::create_symlink(own, dir.path() / "bin/deskbake");
  const std::string options =
      " -icondir '" + dir.file("icons") + "' -map '" ORVEX_SOURCE_DIR "/data/system.map'";
  const std::string started[] = {
      "exec deskbake" + options,
      "cd '" + fs::path(own).parent_path().string() + "' && exec ./deskbake" + options,
      "exec '" + deskbake + "'" + options,
  };
  ProgramOptions environment;
  environment.env = {{"XDG_DATA_HOME", dir.file("data")},
                     {"XDG_DATA_DIRS", dir.file("none")},
                     {"HOME", dir.file("home")},
                     {"PATH", dir.file("bin") + ":/usr/bin:/bin"}};
  for (const std::string& command : started) {
    SCOPED_TRACE(command);
    const ProgramResult r = run_program({"/bin/sh", "-c", command}, environment);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("(exec " + own + " -launch paren.desktop)\n"), std::string::npos) << r.out;
  }
}

}  // namespace
