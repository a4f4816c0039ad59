#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_fatal.h"
#include "support/module/program_name.h"

void launcher_out_of_memory() {
  std::fprintf(stderr, "%s: out of memory!\n", program_name);
  std::exit(1);
}
