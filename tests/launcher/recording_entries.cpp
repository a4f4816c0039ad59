#include "config_parser.h"
#include "recording_entries.h"

const char* program_name = TEST_PROGRAM_NAME;
std::vector<RecordedEntry> recorded_entries;

void add_launcher_entry(const char* label, const char* icon_name, const char* command) {
  recorded_entries.push_back({label, icon_name, command});
}
