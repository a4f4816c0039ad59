// A field copy that cannot be allocated ends the process with the message and status 1, before
// any entry is made. The address space is capped just above what the process uses, so the copy
// of one huge field cannot fit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "launcher/config_parser.h"
#include "tests/launcher/recording_entries.h"

namespace {

long address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

[[noreturn]] void parse_with_one_huge_field(int which) {
  std::string fields[3] = {"a", "b", "c"};
  fields[which].assign(64 << 20, 'x');
  std::string line = "(" + fields[0] + ") (" + fields[1] + ") (" + fields[2] + ")";
  fields[which].clear();
  fields[which].shrink_to_fit();
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(address_space_bytes() + (16 << 20));
  setrlimit(RLIMIT_AS, &limit);
  parse_config_line(line.data(), static_cast<int>(line.size()), 1);
  std::fprintf(stderr, "entries made: %zu\n", recorded_entries.size());
  std::_Exit(0);
}

class ConfigLineOutOfMemory : public testing::TestWithParam<int> {};

TEST_P(ConfigLineOutOfMemory, ReportsAndEndsWithStatusOne) {
  EXPECT_EXIT(parse_with_one_huge_field(GetParam()), testing::ExitedWithCode(1),
              "^runicons-test: out of memory!\n$");
}

std::string field_name(const testing::TestParamInfo<int>& param) {
  const char* const names[] = {"label", "icon_name", "command"};
  return names[param.param];
}

INSTANTIATE_TEST_SUITE_P(Fields, ConfigLineOutOfMemory, testing::Values(0, 1, 2), field_name);

}  // namespace
