// deskbake: the installed applications as a runicons desktop, their icons baked into the window
// manager's icon directory.
#include <string>

#include "deskbake_run.h"
#include "picture_decoder.h"
#include "program_file.h"
#include "tool_options.h"

int main(int argc, char** argv) {
  DeskbakeContext context;
  // For the commands that call deskbake -launch, and the picture decoder beside it.
  std::string self = program_file(argc > 0 ? argv[0] : nullptr);
  picture_decoder_find(self);
  if (!self.empty()) context.self_path = std::move(self);
  return deskbake_run(tool_arguments(argc, argv), context);
}
