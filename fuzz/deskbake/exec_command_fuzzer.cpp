// Exec values from desktop entries (outside text) through deskbake's own handling: field codes
// with %c, the re-quoting for /bin/sh and the label rewrite. Every command that comes out must
// split back into exactly its words, and no field may hold what the configuration format cannot.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/deskbake/desktop_lines.h"
#include "tools/deskbake/exec_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // a key-file value holds no zero byte

  const std::string label = deskbake_label(text);
  if (label.size() != text.size() || label.find_first_of(")\n\r") != std::string::npos) abort();

  std::string error;
  // A name the shell would read as code unless it is quoted: %c must stay one word of it.
  const auto words = exec_words(text, "A 'b' $(c) `d`", error);
  if (!words) {
    if (error.empty()) abort();
    return 0;
  }
  const std::string command = shell_command(*words);
  gint count = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command.c_str(), &count, &argv, nullptr)) abort();
  std::vector<std::string> back(argv, argv + count);
  g_strfreev(argv);
  if (back != *words) abort();
  return 0;
}
