// Prints char_upper of each argument (a number), so that a test can run it under a chosen locale.
#include <cstdio>
#include <cstdlib>

#include "support/icons/icon_text.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    std::printf("%d\n", char_upper(static_cast<int>(std::strtol(argv[i], nullptr, 0))));
  return 0;
}
