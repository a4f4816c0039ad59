/*
 * Checks the command-line parser of iconbake without running the program. One table feeds argument
 * lists to parse_iconbake_options and compares the status and, on success, the resulting options.
 * Two smaller tests cover the pieces behind -type: the matching of shortened type names and the
 * listing of supported types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/iconbake_options.h"

namespace {

// The defaults are those of an empty command line, so a row states only what its arguments change.
// On a status other than ok the fields after it are not compared.
struct Case {
  std::vector<const char*> args;
  OptionsStatus status;
  bool dither = false;
  const char* map = "system.map";
  int type = ICON_PROJECT;
  std::vector<std::string> pictures = {};
};

TEST(IconbakeOptions, ParsesByPrefixAndOrder) {
  // Later options override earlier ones, and -map takes the next argument even if it looks like an
  // option. The first bad argument decides the status, hence the two opposite results for -fsx and
  // zzz. The first picture name, or a lone -, ends the options.
  const Case cases[] = {
      {{}, OptionsStatus::ok},
      {{"-f"}, OptionsStatus::ok, true},
      {{"-fl"}, OptionsStatus::ok, true},
      {{"-floyd"}, OptionsStatus::ok, true},
      {{"-fs", "-n"}, OptionsStatus::ok, false},
      {{"-fs", "-nofs"}, OptionsStatus::ok, false},
      {{"-nofloyd", "-fs"}, OptionsStatus::ok, true},
      {{"-no", "-fs", "-nofl"}, OptionsStatus::ok, false},
      {{"-fsx"}, OptionsStatus::usage},
      {{"--"}, OptionsStatus::usage},
      {{"-FS"}, OptionsStatus::usage},
      {{"-m", "x.map"}, OptionsStatus::ok, false, "x.map"},
      {{"-map", "-fs"}, OptionsStatus::ok, false, "-fs"},
      {{"-map", "a", "-map", "b"}, OptionsStatus::ok, false, "b"},
      {{"-map"}, OptionsStatus::usage},
      {{"-type"}, OptionsStatus::usage},
      {{"-fs", "-t"}, OptionsStatus::usage},
      {{"-t", "dr"}, OptionsStatus::ok, false, "system.map", ICON_DRAWER},
      {{"-type", "project", "-type", "a"}, OptionsStatus::ok, false, "system.map", ICON_APPICON},
      {{"-type", "d"}, OptionsStatus::unknown_type},
      {{"-type", "zzz", "-fsx"}, OptionsStatus::unknown_type},
      {{"-fsx", "-type", "zzz"}, OptionsStatus::usage},
      {{"a.ppm", "-fs"}, OptionsStatus::ok, false, "system.map", ICON_PROJECT, {"a.ppm", "-fs"}},
      {{"-", "-fs"}, OptionsStatus::ok, false, "system.map", ICON_PROJECT, {"-", "-fs"}},
      {{"-fs", "a", "b", "c"},
       OptionsStatus::ok,
       true,
       "system.map",
       ICON_PROJECT,
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    IconbakeOptions o;
    ASSERT_EQ(parse_iconbake_options(c.args, o), c.status) << shown;
    // After a failed parse the contents of the options are left unchecked.
    if (c.status != OptionsStatus::ok) continue;
    EXPECT_EQ(o.dither, c.dither) << shown;
    EXPECT_EQ(o.map_name, c.map) << shown;
    EXPECT_EQ(o.type, c.type) << shown;
    EXPECT_EQ(o.pictures, c.pictures) << shown;
  }
}

TEST(IconbakeOptions, TypeValuesNeedTheirMinimumLength) {
  // Type 0 means no match. "d" could be device, disk or drawer, so these need two letters, while
  // one is enough for the others. Case must agree, and a value longer than the name, such as
  // "disks", fails.
  const struct {
    const char* value;
    int type;
  } cases[] = {
      {"a", 8},    {"appicon", 8}, {"appiconx", 0}, {"d", 0},      {"de", 6},
      {"di", 1},   {"disk", 1},    {"dr", 2},       {"drawer", 2}, {"g", 5},
      {"k", 7},    {"p", 4},       {"project", 4},  {"t", 3},      {"tool", 3},
      {"Tool", 0}, {"", 0},        {"x", 0},        {"disks", 0},  {"dev", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(match_icon_type(c.value), c.type) << '"' << c.value << '"';
}

TEST(IconbakeOptions, ListingNamesEveryRowInTableOrder) {
  // The order is alphabetical and not that of the codes: appicon is 8 but comes first.
  EXPECT_EQ(icon_type_listing(),
            "Unknown icon type.  Supported types:\n  appicon\n  device\n  disk\n  drawer\n"
            "  garbage\n  kick\n  project\n  tool\n");
}

}  // namespace
