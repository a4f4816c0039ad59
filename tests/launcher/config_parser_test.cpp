// parse_config_line and parse_config_text against a recording add_launcher_entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/config_parser.h"
#include "tests/launcher/recording_entries.h"
#include "tests/support/capture_stderr.h"

namespace {

using Entries = std::vector<RecordedEntry>;

// What one parse left behind: the entries it made and the messages it printed. Their order
// relative to each other is not recorded.
struct ParseResult {
  Entries entries;
  std::string err;
};

ParseResult parse_line(const std::string& line, int number) {
  // The recording is global and outlives a test, so it is emptied before each parse; otherwise
  // entries of an earlier case would be counted again.
  recorded_entries.clear();
  std::string err = capture_stderr(
      [&] { parse_config_line(line.data(), static_cast<int>(line.size()), number); });
  return {recorded_entries, err};
}

ParseResult parse_text(const std::string& text) {
  recorded_entries.clear();
  // Only a pointer is passed, so the text ends at its terminating zero, unlike parse_config_line,
  // which is given a length.
  std::string err = capture_stderr([&] { parse_config_text(text.c_str()); });
  return {recorded_entries, err};
}

const char* const MISSING_OPEN = "missing '(' on line";
const char* const MISSING_CLOSE = "missing ')' on line";
const char* const JUNK = "junk at end of line";

std::string message(const char* problem, int number) {
  return std::string(TEST_PROGRAM_NAME) + ": " + problem + " " + std::to_string(number) + "\n";
}

struct LineCase {
  const char* name;
  std::string line;
  Entries entries;
  const char* problem;  // none: no message
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// LineCase. Failures then show the case name instead of the whole struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConfigLine : public testing::TestWithParam<LineCase> {};

TEST_P(ConfigLine, GivesEntriesAndMessages) {
  const LineCase& c = GetParam();
  // The 7 is arbitrary; it shows that the message repeats the number handed in.
  ParseResult r = parse_line(c.line, 7);
  EXPECT_EQ(r.entries, c.entries);
  EXPECT_EQ(r.err, c.problem ? message(c.problem, 7) : "");
}

// A field runs from "(" to the first ")", and nothing in between is special: "(echo ))" gives the
// command "echo " and leaves a ")" behind. Junk after the third field is reported but the entry is
// still made, whereas a missing parenthesis gives a message and no entry. A "#" starts a comment
// only as the first byte of the line, and lines of white space alone pass silently.
const LineCase LINE_CASES[] = {
    {"plain", "(Clock) (clock.info) (xclock)", {{"Clock", "clock.info", "xclock"}}, nullptr},
    {"space_around_none_between", "  (a)(b)(c)  ", {{"a", "b", "c"}}, nullptr},
    {"space_inside_kept", "(a b) ( b ) (c d)", {{"a b", " b ", "c d"}}, nullptr},
    {"empty_icon_name", "(a) () (c)", {{"a", "", "c"}}, nullptr},
    {"all_fields_empty", "()()()", {{"", "", ""}}, nullptr},
    {"open_paren_inside", "(a(b) (c) (d)", {{"a(b", "c", "d"}}, nullptr},
    {"shell_text_verbatim",
     "(x) (y) (echo \"$HOME\" 'a;b' \\n |&)",
     {{"x", "y", "echo \"$HOME\" 'a;b' \\n |&"}},
     nullptr},
    {"all_c_white_space", "\t(a)\t\v\f(b)\n(c)\r ", {{"a", "b", "c"}}, nullptr},
    {"trailing_space_in_command", "(a) (b) (echo ))", {{"a", "b", "echo "}}, JUNK},
    {"fourth_field_is_junk", "(a) (b) (c) (d)", {{"a", "b", "c"}}, JUNK},
    {"cr_of_crlf", "(a) (b) (c)\r", {{"a", "b", "c"}}, nullptr},
    {"comment", "# comment", {}, nullptr},
    {"comment_looking_like_entry", "#(a) (b) (c)", {}, nullptr},
    {"space_before_hash", " # comment", {}, MISSING_OPEN},
    {"empty", "", {}, nullptr},
    {"spaces_and_tabs", " \t \t ", {}, nullptr},
    {"only_cr", "\r", {}, nullptr},
    {"one_field", "(a)", {}, MISSING_OPEN},
    {"two_fields", "(a) (b)", {}, MISSING_OPEN},
    {"two_fields_and_space", "(a) (b) ", {}, MISSING_OPEN},
    {"text_before_first", "x (a) (b) (c)", {}, MISSING_OPEN},
    {"text_between", "(a) x (b) (c)", {}, MISSING_OPEN},
    {"lone_open", "(", {}, MISSING_CLOSE},
    {"unclosed_first", "(a", {}, MISSING_CLOSE},
    {"unclosed_second", "(a) (b", {}, MISSING_CLOSE},
    {"unclosed_third", "(a) (b) (c", {}, MISSING_CLOSE},
    {"open_at_end", "(a) (b) (", {}, MISSING_CLOSE},
    // Bytes above 127 are never white space, whatever a locale might say.
    {"nbsp_before", "\xa0(a) (b) (c)", {}, MISSING_OPEN},
    {"high_byte_between", "(a)\x85(b) (c)", {}, MISSING_OPEN},
    {"high_byte_after", "(a) (b) (c)\xa0", {{"a", "b", "c"}}, JUNK},
    {"high_bytes_inside",
     "(\xc3\xa9t\xc3\xa9) (b) (c)",
     {{"\xc3\xa9t\xc3\xa9", "b", "c"}},
     nullptr},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ConfigLine, testing::ValuesIn(LINE_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The buffer goes on after the given length with bytes that would change the result if they were
// read: a ")" that would close the third field, and a "(d)" that would be junk.
TEST(ConfigLineBounds, ReadsNoByteBeyondTheGivenLength) {
  const std::string text = "(a) (b) (c)(d)";
  recorded_entries.clear();
  // "(a) (b) (c": its ")" lies beyond the length.
  EXPECT_EQ(capture_stderr([&] { parse_config_line(text.data(), 10, 3); }),
            message(MISSING_CLOSE, 3));
  EXPECT_TRUE(recorded_entries.empty());

  // The "(d)" after the length is no junk.
  EXPECT_EQ(capture_stderr([&] { parse_config_line(text.data(), 11, 3); }), "");
  EXPECT_EQ(recorded_entries, (Entries{{"a", "b", "c"}}));
}

TEST(ConfigLineBounds, ZeroByteIsAnOrdinaryByte) {
  // A line is a start and a length: a zero byte neither ends the line nor the field search.
  const std::string line("(a\0b) (i) (c)", 13);
  ParseResult r = parse_line(line, 1);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].label, "a");  // the copy is cut by its own terminator
  EXPECT_EQ(r.entries[0].command, "c");
  EXPECT_EQ(r.err, "");
}

struct TextCase {
  const char* name;
  std::string text;
  Entries entries;
  std::string err;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ConfigText : public testing::TestWithParam<TextCase> {};

TEST_P(ConfigText, SplitsAtLineFeedsAndNumbersFromOne) {
  const TextCase& c = GetParam();
  ParseResult r = parse_text(c.text);
  EXPECT_EQ(r.entries, c.entries);
  EXPECT_EQ(r.err, c.err);
}

const TextCase TEXT_CASES[] = {
    {"comment_then_bad", "# icons\n(a)", {}, message(MISSING_OPEN, 2)},
    {"lines_in_order",
     "(1) (i) (c1)\n(2) (j) (c2)\n(3) (k) (c3)",
     {{"1", "i", "c1"}, {"2", "j", "c2"}, {"3", "k", "c3"}},
     ""},
    {"bad_lines_do_not_stop",
     "(a\n\n(b) (i) (c)\nx\r\n(d) (j) (e) junk\n",
     {{"b", "i", "c"}, {"d", "j", "e"}},
     message(MISSING_CLOSE, 1) + message(MISSING_OPEN, 4) + message(JUNK, 5)},
    {"crlf_text", "(a) (i) (c)\r\n(b) (j) (d)\r\n", {{"a", "i", "c"}, {"b", "j", "d"}}, ""},
    // The piece after the last line feed is a line too, here an unclosed one.
    {"last_piece_without_line_feed", "\n\n\n(x", {}, message(MISSING_CLOSE, 4)},
    {"only_line_feeds", "\n\n", {}, ""},
    {"empty_text", "", {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, ConfigText, testing::ValuesIn(TEXT_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
