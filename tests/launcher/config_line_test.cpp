// The configuration line as deskbake writes it and runicons reads it: one definition, so every
// line written with fields that fit reads back as those fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/config_line/config_line.h"

namespace {

TEST(ConfigLineFormat, WrittenLinesReadBackFieldForField) {
  const struct {
    std::string_view label, icon, command;
  } cases[] = {
      {"Files", "files.info", "nautilus --new-window"},
      {"", "", ""},
      {"a (b", "x(y.info", "sh -c 'echo (1'"},
      {" spaced ", "\ticon\t", "#not a comment"},
      {"caf\xc3\xa9 \xff", "\r", "cmd\v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + "|" + std::string(c.command));
    for (std::string_view field : {c.label, c.icon, c.command})
      EXPECT_TRUE(config_field_fits(field));
    const std::string text = config_line_text(c.label, c.icon, c.command);
    ASSERT_EQ(text.back(), '\n');
    ConfigLine got;
    ASSERT_EQ(split_config_line(std::string_view(text).substr(0, text.size() - 1), got),
              ConfigLineStatus::entry);
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(got.icon, c.icon);
    EXPECT_EQ(got.command, c.command);
  }
}

TEST(ConfigLineFormat, FieldsThatWouldEndEarlyOrBreakTheLineDoNotFit) {
  for (std::string_view field : {")", "a)b", "line\nfeed", "(x)"}) {
    EXPECT_FALSE(config_field_fits(field)) << field;
  }
}

}  // namespace
