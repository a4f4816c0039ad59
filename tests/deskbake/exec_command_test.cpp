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

// Each %c adds the whole name: the words together are held to EXEC_WORDS_MAX_BYTES, counted
// with the names in, so that a short entry cannot ask for an unbounded command.
TEST(ExecCommand, WordsAreBoundedWithTheNameExpanded) {
  constexpr std::size_t cap = EXEC_WORDS_MAX_BYTES;
  struct Case {
    const char* name;
    std::string exec;
    std::size_t name_size;
    bool accepted;
  };
  const Case cases[] = {
      {"a word of the name, at the cap", "p %c", cap - 1, true},
      {"a word of the name, one past", "p %c", cap, false},
      {"a name inside a word, at the cap", "p x%c", cap - 2, true},
      {"a name inside a word, one past", "p x%c", cap - 1, false},
      {"many names", "p %c %c %c %c %c", cap / 4, false},
      {"many names in one word", "p %c%c%c%c%c%c%c%c", 1 << 20, false},
      {"a long plain word", "p " + std::string(cap, 'a'), 1, false},
      {"a long plain word at the cap", "p " + std::string(cap - 1, 'a'), 1, true},
  };
  for (const Case& c : cases) {
    std::string error;
    auto words = exec_words(c.exec, std::string(c.name_size, 'n'), error);
    EXPECT_EQ(words.has_value(), c.accepted) << c.name << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find("longer than"), std::string::npos) << c.name;
    }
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
