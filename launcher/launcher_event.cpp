/*
 * Answers an activation message by looking up the window's entry, which add_launcher_entry saved
 * under entry_context, and running its command.
 */
#include <X11/Xutil.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_event.h"
#include "launcher/launcher_state.h"
#include "launcher/run_command.h"
#include "support/display/display_connection.h"

void launcher_event(XEvent* event, std::uint64_t /*event_word*/) {
  if (event->type != ClientMessage) return;
  if (event->xclient.message_type != activation_atom) return;
  XPointer found = nullptr;
  // A nonzero result means no entry is saved for that window.
  if (XFindContext(get_display(), event->xclient.window, entry_context, &found) != 0) return;
  run_command(reinterpret_cast<LauncherEntry*>(found)->command);
}
