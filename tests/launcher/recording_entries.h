#pragma once
// A recording add_launcher_entry for tests of the configuration parser: each call appends the
// three texts it was given.
#include <string>
#include <vector>

struct RecordedEntry {
  std::string label, icon_name, command;
  bool operator==(const RecordedEntry&) const = default;
};

extern std::vector<RecordedEntry> recorded_entries;
// The prefix the parser prints before its messages in these tests.
inline constexpr const char* TEST_PROGRAM_NAME = "runicons-test";
