// Exec values to shell commands: the table of field codes and quoting, and every command run
// through the real /bin/sh gives back the words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/deskbake/exec_command.h"

namespace {

TEST(ExecCommand, RemovesFieldCodesAndResolvesQuoting) {
  struct Case {
    const char* exec;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"prog %f", {"prog"}},
      {"prog %F %u %U %i %k", {"prog"}},
      {"prog %c --title=%c", {"prog", "My App", "--title=My App"}},
      {"prog %d %D %n %N %v %m", {"prog"}},
      {"printf 100%%", {"printf", "100%"}},
      {"prog --file=%f", {"prog", "--file="}},
      {"\"/opt/my app/run\" \"a \\\"b\\\"\"", {"/opt/my app/run", "a \"b\""}},
      {"prog \"\\$HOME\" \"\\`x\\`\" \"back\\\\slash\"", {"prog", "$HOME", "`x`", "back\\slash"}},
      {"prog '' it\\'s", {"prog", "", "it's"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto words = exec_words(c.exec, "My App", error);
    ASSERT_TRUE(words) << c.exec << ": " << error;
    EXPECT_EQ(*words, c.words) << c.exec;
  }
  // A program word that a code would make up or remove is refused.
  for (const char* bad : {"", "%f %U", "prog \"unclosed", "%c", "%f prog", "pro%cg"}) {
    std::string error;
    EXPECT_FALSE(exec_words(bad, "My App", error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(ExecCommand, QuotedCommandsGiveTheWordsBackThroughTheShell) {
  const std::vector<std::string> words = {"printf", "[%s]",  "plain", "a b", "it's", "$HOME",
                                          "`id`",   "\"q\"", "",      "~x",  "*",    "a;b"};
  ProgramResult r = run_program({"/bin/sh", "-c", shell_command(words)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[plain][a b][it's][$HOME][`id`][\"q\"][][~x][*][a;b]");
  EXPECT_EQ(shell_command({"xterm", "-e", "top"}), "xterm -e top");
}

}  // namespace
