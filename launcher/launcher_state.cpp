#include "launcher/launcher_state.h"

XContext entry_context = 0;
DrawInfo draw_info = {};
unsigned long icon_background = 0;
Atom activation_atom = None;
const char* icon_directory = "";
