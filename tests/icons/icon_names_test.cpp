/*
 * Checks the text helpers and the file helper that work on icon names. Tables of input and
 * expected output cover copy naming, number parsing and tool type lookup is tried on one list and
 * its tails. Upper-casing by locale is checked in child processes, and deletion in a temporary
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/icons/icon_lookup.h"
#include "support/icons/icon_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(IconCopyName, Forms) {
  const std::string a25(25, 'a');
  const std::string b40(40, 'b');
  const std::string w35(35, 'w');
  // A result has at most 30 characters, and the original name gives way to the prefix:
  // "copy_100_of_" takes 12, which leaves 18 of 35. A counter beyond 2147483647 is held there
  // before 1 is added, hence 2147483648 in both large cases. A counted form with nothing after it,
  // like "copy_5_of_", is treated as a plain name.
  const std::pair<std::string, std::string> cases[] = {
      {"report", "copy_of_report"},
      {"copy_of_report", "copy_2_of_report"},
      {"copy_of_", "copy_2_of_"},
      {"copy_of_" + a25, "copy_2_of_" + a25.substr(0, 20)},
      {"copy_2_of_report", "copy_3_of_report"},
      {"copy_9_of_a b", "copy_10_of_a"},
      {"copy_5_of_", "copy_of_copy_5_of_"},
      {"copy_5_of_" + w35, "copy_6_of_" + w35.substr(0, 20)},
      {"copy_99_of_" + w35, "copy_100_of_" + w35.substr(0, 18)},
      {"copy_x_of_y", "copy_of_copy_x_of_y"},
      {"copy_7_ofx", "copy_of_copy_7_ofx"},
      {"copy_2147483647_of_z", "copy_2147483648_of_z"},
      {"copy_99999999999_of_z", "copy_2147483648_of_z"},
      {b40, "copy_of_" + b40.substr(0, 22)},
      {"", "copy_of_"},
  };
  for (const auto& [source, expected] : cases) {
    char dest[40];
    // The marks show writing past byte 30, the last place the closing zero may take.
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(icon_copy_name(dest, source.c_str()), dest);
    EXPECT_EQ(std::string(dest), expected) << source;
    EXPECT_LE(std::strlen(dest), 30u) << source;
    EXPECT_EQ(dest[31], '#') << source << ": wrote past 31 bytes";
  }
}

TEST(ToolTypeFind, Matches) {
  char e0[] = "FILETYPES=x";
  char e1[] = "FILETYPE=text";
  char e2[] = "FileType";
  char e3[] = "=bare";
  char e4[] = "";
  char* list[] = {e0, e1, e2, e3, e4, nullptr};
  // The result points into the entry, just after the 9 characters of "FILETYPE=". The name must
  // match as a whole, so the earlier "FILETYPES=x" is passed over.
  EXPECT_EQ(tool_type_find(list, "filetype"), e1 + 9);
  EXPECT_EQ(tool_type_find(list + 2, "FILETYPE"), e2 + 8);  // bare name: empty value
  EXPECT_EQ(tool_type_find(list, "FILE"), nullptr);
  EXPECT_EQ(tool_type_find(list, "filetypes"), e0 + 10);
  EXPECT_EQ(tool_type_find(list, "FILETYPESX"), nullptr);
  EXPECT_EQ(tool_type_find(list, ""), e3 + 1);
  EXPECT_EQ(tool_type_find(list + 4, ""), e4);
  char* empty[] = {nullptr};
  EXPECT_EQ(tool_type_find(empty, "x"), nullptr);
}

TEST(ParseNumber, Forms) {
  struct Case {
    const char* text;
    std::int32_t value;
    int length;
  };
  // The length counts leading blanks and the sign. A leading 0 means octal, so "09" stops after
  // the 0, and "0x" without a digit also yields just its 0. With no number at all the value is
  // still set, to 0.
  const Case cases[] = {
      {"0x1fz", 31, 4}, {"abc", 0, 0},          {"-12", -12, 3}, {"  010", 8, 5}, {"0X10", 16, 4},
      {"+7 ", 7, 2},    {"0xFFFFFFFF", -1, 10}, {"", 0, 0},      {"09", 0, 1},    {"0x", 0, 1},
  };
  for (const auto& c : cases) {
    std::int32_t value = 12345;
    EXPECT_EQ(parse_number(c.text, &value), c.length) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TextEqualNocase, Pairs) {
  EXPECT_EQ(text_equal_nocase("Tool", "TOOL"), 1);
  EXPECT_EQ(text_equal_nocase("tool", "tools"), 0);
  EXPECT_EQ(text_equal_nocase("tools", "tool"), 0);
  EXPECT_EQ(text_equal_nocase("", ""), 1);
  EXPECT_EQ(text_equal_nocase("a-b", "A_B"), 0);
  EXPECT_EQ(char_upper('q'), 'Q');
  EXPECT_EQ(char_upper('Q'), 'Q');
  EXPECT_EQ(char_upper(0x100 + 'q'), 'Q');  // only the low byte counts
}

// The single-byte limit follows the locale taken from the environment on first use.
TEST(CharUpper, FollowsTheLocaleFromTheEnvironment) {
  const std::string probe = build_path("tests/icons/char_upper_probe");
  // Low byte 0xE9 is a character of its own only in a single-byte locale; in UTF-8 the code is
  // handed back whole.
  const std::pair<const char*, const char*> cases[] = {{"C", "65\n233\n"},
                                                       {"C.UTF-8", "65\n489\n"}};
  for (const auto& [locale, expected] : cases) {
    ProgramOptions options;
    // LC_ALL outranks the other locale variables. Each locale needs a process of its own because
    // the choice is made once.
    options.env = {{"LC_ALL", locale}};
    ProgramResult r = run_program({probe, "0x161", "0x1E9"}, options);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << locale;
  }
}

TEST(IconDelete, RemovesOnlyTheIconFile) {
  TempDir dir;
  std::string object = dir.write("thing", "data");
  dir.write("thing.info", "icon");
  EXPECT_EQ(icon_delete(object.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(object + ".info"));
  EXPECT_TRUE(std::filesystem::exists(object));
  // A successful call need not reset errno, so an old value could pass for the expected one.
  errno = 0;
  EXPECT_EQ(icon_delete(object.c_str()), 0);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
