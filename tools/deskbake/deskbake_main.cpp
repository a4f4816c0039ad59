// deskbake: the installed applications as a runicons desktop, their icons baked into the window
// manager's icon directory.
#include <unistd.h>

#include <climits>
#include <span>
#include <string>

#include "deskbake_run.h"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  DeskbakeContext context;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) context.self_path.assign(self, static_cast<std::size_t>(length));
  return deskbake_run(args, context);
}
