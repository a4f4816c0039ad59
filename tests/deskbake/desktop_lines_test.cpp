// The configuration's lines: labels fit for the field, the order, and the text's limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/deskbake/desktop_lines.h"

namespace {

// Counts decide, not nesting: "a) b (c" has one of each parenthesis and is converted though they
// are out of order, while the lone one in "(x" stays.
TEST(DesktopLines, LabelsTurnParenthesesIntoBrackets) {
  const std::pair<const char*, const char*> cases[] = {
      {"ImageMagick (color depth=q16)", "ImageMagick [color depth=q16]"},
      {"a (b (c)) d", "a [b [c]] d"},
      {"a) b (c", "a] b (c"},
      {"(x", "(x"},
      {"one\ntwo\rthree", "one two three"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(deskbake_label(name), label) << name;
}

TEST(DesktopLines, SameLabelsAreToldApartAndAllAreOrdered) {
  std::vector<DesktopLine> lines = {
      {"beta", "", "c", "b.desktop", ""},  {"Twin", "", "c", "z.desktop", ""},
      {"Alpha", "", "c", "a.desktop", ""}, {"Twin", "", "c", "t.desktop", ""},
      {"twin", "", "c", "l.desktop", ""},  // another label, in another case
  };
  order_desktop_lines(lines);
  std::vector<std::string> labels;
  for (const DesktopLine& line : lines) labels.push_back(line.label);
  // Byte order would put "Twin" before "beta", so case is ignored in sorting. It still counts for
  // sameness: "twin" keeps its plain label, and only the two equal ones gain their file names.
  EXPECT_EQ(labels, (std::vector<std::string>{"Alpha", "beta", "twin", "Twin [t.desktop]",
                                              "Twin [z.desktop]"}));
}

TEST(DesktopLines, TheTextHoldsTheLinesThatFit) {
  const std::vector<DesktopLine> lines = {{"a", "i", "c", "", ""}, {"b", "", "d", "", ""}};
  // The lines take 12 and 11 bytes with their newlines, so 23 holds both, 22 drops the second
  // whole, and 11 is one short of the first.
  for (const auto& [max, fits, text] :
       std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
           {100, 2, "(a) (i) (c)\n(b) () (d)\n"},
           {23, 2, "(a) (i) (c)\n(b) () (d)\n"},
           {22, 1, "(a) (i) (c)\n"},
           {11, 0, ""}}) {
    // No case expects 99, so a count left unset fails, even where none fit.
    std::size_t fitting = 99;
    EXPECT_EQ(desktop_config_text(lines, max, fitting), text) << max;
    EXPECT_EQ(fitting, fits) << max;
  }
}

}  // namespace
