#include <glib.h>

#include "tools/deskbake/program_path.h"

namespace {

bool executable_file(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
         !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

}  // namespace

std::optional<std::string> find_program(const std::string& word) {
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string::npos) {
    if (word.front() == '/' && executable_file(word)) return word;
    return std::nullopt;
  }
  gchar* found = g_find_program_in_path(word.c_str());
  if (found == nullptr) return std::nullopt;
  std::string path = found;
  g_free(found);
  // A relative folder in $PATH ("." or an empty element) gives a path that means something else
  // wherever the command runs later.
  if (path.front() != '/') return std::nullopt;
  return path;
}
