/*
 * Each function prints its one line and leaves through exit, so atexit handlers and static
 * destructors still run.
 */
#include <cstdio>
#include <cstdlib>

#include "common/program_name.h"
#include "support/display/display_fatal.h"

namespace {
// Passing a null pointer to %s is undefined, so without program_name the line starts with the
// colon.
const char* prefix() { return program_name ? program_name : ""; }
}  // namespace

void display_fatal_out_of_memory() {
  std::fprintf(stderr, "%s: out of memory\n", prefix());
  std::exit(1);
}

void display_fatal_colour(const char* name) {
  std::fprintf(stderr, "%s: cannot allocate color %s\n", prefix(), name);
  std::exit(1);
}

void display_fatal_font_open(const char* font_name) {
  std::fprintf(stderr, "%s: cannot open font %s\n", prefix(), font_name);
  std::exit(1);
}

void display_fatal_font_empty(const char* font_name) {
  std::fprintf(stderr, "%s: fontset %s is empty\n", prefix(), font_name);
  std::exit(1);
}
