/*
 * Holds the start-up state; a null icon_target visual makes add_launcher_entry query the window
 * itself.
 */
#include "launcher/launcher_state.h"

RenderTarget icon_target = {};
XContext entry_context = 0;
DrawInfo draw_info = {};
unsigned long icon_background = 0;
Atom activation_atom = None;
const char* icon_directory = "";
