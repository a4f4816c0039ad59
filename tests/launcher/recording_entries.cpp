#include "common/program_name.h"
#include "launcher/config_parser.h"
#include "tests/launcher/recording_entries.h"

// The parser's messages carry this prefix in these tests.
[[maybe_unused]] const bool test_program_named = (program_name = TEST_PROGRAM_NAME, true);
std::vector<RecordedEntry> recorded_entries;

void add_launcher_entry(const char* label, const char* icon_name, const char* command) {
  recorded_entries.push_back({label, icon_name, command});
}
