// The one command-line rule of our own tools: the helper's matching and faults, then --help,
// --version and a bad value through each of the four programs as a user runs them, and what
// they say when the colour map is nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/common/tool_options.h"

namespace {

// These ids show up as digits in Parsed::taken: "3=7;" is -size with the value 7.
enum { FS, FLOYD, MAP, SIZE };

// Row order is part of the tests: "-f" fits both -fs and -floyd and must go to -fs. The flag in
// the middle says whether the option takes a value.
constexpr ToolOption TABLE[] = {
    {"-fs", false, FS}, {"-floyd", false, FLOYD}, {"-map", true, MAP}, {"-size", true, SIZE}};

struct Parsed {
  ToolParseResult result;
  std::string taken;  // "id=value;" per option
  std::vector<std::string> operands;
};

// Runs tool_options_read on args with the table above and logs each option taken, so a case can
// compare ids, values and order in one string.
Parsed parse(const std::vector<const char*>& args) {
  Parsed parsed;
  auto take = [&](int id, std::string_view value, std::string& fault) {
    // Only -size checks its value. A false return leaves the reason in fault, which the fault
    // cases expect to find in the result.
    if (id == SIZE) {
      int size = 0;
      if (!tool_option_number("-size", value, 1, 2000, size, fault)) return false;
    }
    parsed.taken += std::to_string(id) + "=" + std::string(value) + ";";
    return true;
  };
  // A span owns nothing, so the operands are copied into strings for the returned Parsed.
  std::span<const char* const> operands;
  parsed.result = tool_options_read(args, TABLE, take, operands);
  for (const char* operand : operands) parsed.operands.emplace_back(operand);
  return parsed;
}

TEST(ToolOptions, MatchesByPrefixInTableOrder) {
  struct Case {
    std::vector<const char*> args;
    std::string taken;
    std::vector<std::string> operands;
  } cases[] = {
      {{"-f", "-fl", "-floyd"}, "0=;1=;1=;", {}},       // -f is the first row's
      {{"-m", "-fs", "x"}, "2=-fs;", {"x"}},            // a value is taken whatever it looks like
      {{"-s", "7", "-", "-fs"}, "3=7;", {"-", "-fs"}},  // "-" is an operand; options end there
      {{"--", "-fs"}, "", {"-fs"}},                     // "--" ends the options and goes
      {{"a", "-fs"}, "", {"a", "-fs"}},
      {{}, "", {}},
  };
  // On a mismatch the parser's own fault text is printed, which tells why a good line was turned
  // down.
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.result.outcome, ToolParse::run) << parsed.result.fault;
    EXPECT_EQ(parsed.taken, c.taken);
    EXPECT_EQ(parsed.operands, c.operands);
  }
}

// The first decisive word wins: in "-fs -x --help" the unknown -x comes before the help request,
// while in "-fs --help -x" help is reached first and -x raises no fault. A shortened option is
// reported by its full name, so "-m" gives "-map needs a value".
TEST(ToolOptions, FaultsSayWhy) {
  struct Case {
    std::vector<const char*> args;
    ToolParse outcome;
    std::string fault;
  } cases[] = {
      {{"-fsx"}, ToolParse::fault, "unknown option -fsx"},
      {{"-fs", "-x", "--help"}, ToolParse::fault, "unknown option -x"},
      {{"-m"}, ToolParse::fault, "-map needs a value"},
      {{"-size", "0"}, ToolParse::fault, "-size: 0 is not between 1 and 2000"},
      {{"-size", "2001"}, ToolParse::fault, "-size: 2001 is not between 1 and 2000"},
      {{"-size", "99999999999999999999"},
       ToolParse::fault,
       "-size: 99999999999999999999 is not between 1 and 2000"},
      {{"-size", "12x"}, ToolParse::fault, "-size: 12x is not a number"},
      {{"-size", ""}, ToolParse::fault, "-size:  is not a number"},
      {{"-size", "+5"}, ToolParse::fault, "-size: +5 is not a number"},
      {{"--h"}, ToolParse::fault, "unknown option --h"},  // whole words only
      {{"-fs", "--help", "-x"}, ToolParse::help, ""},
      {{"--version"}, ToolParse::version, ""},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.result.outcome, c.outcome) << c.fault;
    EXPECT_EQ(parsed.result.fault, c.fault);
  }
}

// Each program: --help on standard output with status 0, --version, and a bad value's reason
// with the usage on standard error.
TEST(ToolOptions, EveryToolFollowsTheRule) {
  // One bad command line for each program, with the reason expected after its name. The exit
  // status is part of each case because wmhost ends with 2 and the others with 1.
  struct Case {
    const char* program;
    const char* path;
    std::vector<std::string> bad;
    std::string reason;
    int fault_status;
  } cases[] = {
      {"icondump",
       "tools/icondump/icondump",
       {"-image", "3", "x.info"},
       "-image: 3 is not 1 or 2",
       1},
      {"iconfrom",
       "tools/iconfrom/iconfrom",
       {"-s", "0", "x.png"},
       "-size: 0 is not between 1 and 2000",
       1},
      {"deskbake",
       "tools/deskbake/deskbake",
       {"-icondir", "d", "-size", "0"},
       "-size: 0 is not between 1 and 2000",
       1},
      {"wmhost", "tools/wmhost/wmhost", {"-m"}, "-map needs a value", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string path = build_path(c.path);
    const ProgramResult help = run_program({path, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    // rfind from position 0 can match only at the start, so the usage must be the first thing
    // printed.
    EXPECT_EQ(help.out.rfind(std::string("usage:"), 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const ProgramResult version = run_program({path, "--version"});
    EXPECT_EQ(version.exit_status, 0);
    // The literals around ORVEX_VERSION join at compile time, so the macro must be a string
    // literal itself.
    EXPECT_EQ(version.out, std::string(c.program) + " " ORVEX_VERSION "\n");
    EXPECT_EQ(version.err, "");

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), c.bad.begin(), c.bad.end());
    const ProgramResult bad = run_program(argv);
    EXPECT_EQ(bad.exit_status, c.fault_status);
    EXPECT_EQ(bad.out, "");
    // The help text captured above serves as the expected usage, so no copy of it is kept here.
    // For wmhost the whole output is "wmhost: -map needs a value", a newline, then that text.
    EXPECT_EQ(bad.err, std::string(c.program) + ": " + c.reason + "\n" + help.out);
  }
}

// A colour map that is nowhere: the message says where it was looked for and, when no -map was
// given, that -map names one. wmhost's own case is in wmhost_test (it needs a display).
TEST(ToolOptions, AMissingColourMapSaysWhereItWasLookedFor) {
  const std::string library = ORVEX_LIBRARY_DIR_SETTING;
  if (access((library + "system.map").c_str(), F_OK) == 0) {
    GTEST_SKIP() << library << "system.map is installed";
  }
  const std::string looked =
      "No such file or directory (looked for in the working folder and in " + library;
  const std::string icon = build_path("data/icons/def_tool.info");  // planar: drawn through a map
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"icondump", {"-image", "1", icon}, "system.map: " + looked + "; -map names a colour map)"},
      {"iconfrom", {"x.png"}, "system.map: " + looked + "; -map names a colour map)"},
      {"deskbake", {"-icondir", "d"}, "system.map: " + looked + "; -map names a colour map)"},
      {"iconfrom", {"-map", "other.map", "x.png"}, "other.map: " + looked + ")"},
      {"icondump", {"-map", "other.map", "-image", "1", icon}, "other.map: " + looked + ")"},
      {"deskbake",
       {"-icondir", "d", "-map", "/nowhere/x.map"},
       "/nowhere/x.map: No such file or directory"},
  };
  TempDir empty;
  ProgramOptions in_empty;
  in_empty.working_dir = empty.path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> argv{build_path("tools/" + std::string(c.program) + "/" + c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run_program(argv, in_empty);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, std::string(c.program) + ": " + c.err + "\n");
  }
}

}  // namespace
