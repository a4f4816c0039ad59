#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "run_command.h"

void run_command(const char* command) {
  std::size_t size = std::strlen(command) + sizeof " &";
  std::unique_ptr<char[]> line(new (std::nothrow) char[size]);
  // A command that cannot be started is not reported.
  if (!line) return;
  std::snprintf(line.get(), size, "%s &", command);
  // The shell puts the command in the background and returns at once; its result means nothing.
  int ignored = std::system(line.get());
  (void)ignored;
}
