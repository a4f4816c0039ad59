// deskbake: the installed applications as a runicons desktop, their icons baked into the window
// manager's icon directory.
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "deskbake_run.h"
#include "tool_options.h"

namespace {

// This program's own file, for the commands that call deskbake -launch: argument 0 as the
// shell found it (a name with a slash against the working directory, a bare name along PATH),
// made absolute. Only POSIX and GLib, so that FreeBSD finds it as Linux does; empty when it
// cannot be found.
std::string program_file(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return {};
  const std::unique_ptr<gchar, decltype(&g_free)> found(
      std::strchr(argv0, '/') != nullptr ? g_strdup(argv0) : g_find_program_in_path(argv0), g_free);
  if (!found) return {};
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(found.get(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  DeskbakeContext context;
  std::string self = program_file(argc > 0 ? argv[0] : nullptr);
  if (!self.empty()) context.self_path = std::move(self);
  return deskbake_run(tool_arguments(argc, argv), context);
}
