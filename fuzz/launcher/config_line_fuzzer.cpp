// Arbitrary bytes as one configuration line, then as a whole configuration text. The recording
// add_launcher_entry checks that every entry's texts are zero-terminated copies that lie within
// what the line held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_name.h"
#include "launcher/config_parser.h"

namespace {

std::size_t input_size = 0;
std::size_t entries_seen = 0;

}  // namespace

void add_launcher_entry(const char* label, const char* icon_name, const char* command) {
  // Three fields and their parentheses must have come from the input.
  std::size_t total = std::strlen(label) + std::strlen(icon_name) + std::strlen(command);
  if (total + 6 > input_size) std::abort();
  ++entries_seen;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  program_name = "config_line_fuzzer";
  if (size > 1 << 16) return 0;
  // An exact-size copy, so that any read past the length hits the sanitizer's redzone.
  std::vector<char> line(data, data + size);
  input_size = size;
  entries_seen = 0;
  parse_config_line(line.data(), static_cast<int>(size), 1);
  if (entries_seen > 1) std::abort();

  std::string text(reinterpret_cast<const char*>(data), size);
  parse_config_text(text.c_str());
  return 0;
}
