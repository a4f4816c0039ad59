/*
 * Turns argument 0 into an absolute path; realpath also resolves symbolic links and fails for a
 * missing file. Each string is freed by the function that matches its allocator.
 */
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "program_file.h"

std::string program_file(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return {};
  const std::unique_ptr<gchar, decltype(&g_free)> found(
      std::strchr(argv0, '/') != nullptr ? g_strdup(argv0) : g_find_program_in_path(argv0), g_free);
  if (!found) return {};
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(found.get(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}
