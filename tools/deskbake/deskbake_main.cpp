// deskbake: the installed applications as a runicons desktop, their icons baked into the window
// manager's icon directory.
#include "tools/common/program_file.h"
#include "tools/common/tool_options.h"
#include "tools/deskbake/default_icons.h"
#include "tools/deskbake/deskbake_run.h"
#include "tools/picture_icons/picture_decoder.h"

int main(int argc, char** argv) {
  DeskbakeContext context;
  // For the commands that call deskbake -launch, and the picture decoder beside it: the file the
  // system runs, never one that argument 0 or PATH could name.
  context.self_path = program_file_or(DESKBAKE_INSTALLED_PROGRAM);
  context.build_icon_dir = default_icons_of_build(context.self_path);
  picture_decoder_find();
  return deskbake_run(tool_arguments(argc, argv), context);
}
