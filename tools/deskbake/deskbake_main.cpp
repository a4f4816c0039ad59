// deskbake: the installed applications as a runicons desktop, their icons baked into the window
// manager's icon directory.
#include <unistd.h>

#include <climits>
#include <string>

#include "deskbake_run.h"
#include "tool_options.h"

int main(int argc, char** argv) {
  DeskbakeContext context;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) context.self_path.assign(self, static_cast<std::size_t>(length));
  return deskbake_run(tool_arguments(argc, argv), context);
}
