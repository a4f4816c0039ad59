/*
 * Leaves through std::exit, so callers need no path for failed allocations.
 */
#include <cstdio>
#include <cstdlib>

#include "common/program_name.h"
#include "launcher/launcher_fatal.h"

void launcher_out_of_memory() {
  std::fprintf(stderr, "%s: out of memory!\n", program_name);
  std::exit(1);
}
