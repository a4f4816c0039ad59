/*
 * Claims the root window's redirection and then answers the map and configure requests that the X
 * server hands over instead of carrying them out. placer_take_root must run first, since it stores
 * the display that the event handler uses. The placer remembers which windows it has seen, so a
 * window is positioned at its first map request only and stays where it is when mapped again.
 */
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>

#include "tools/wmhost/wmhost_manage.h"

namespace {

// An X error handler receives no caller data, so the outcome travels through this variable.
bool redirect_refused = false;

int note_refusal(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) redirect_refused = true;
  return 0;
}

// A position the user asked for (-geometry +x+y) is kept.
bool user_placed(Display* display, Window window) {
  // Only USPosition counts; a position chosen by the program itself (PPosition) does not prevent
  // placement.
  XSizeHints hints{};
  long supplied = 0;
  return XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & USPosition);
}

void place(WindowPlacer& placer, const AppIconDesk& desk, Window window) {
  Display* display = placer.display;
  XWindowAttributes attributes;
  // The window may already be gone; the cascade step is then not used up.
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  int screen_width = attributes.screen ? WidthOfScreen(attributes.screen) : 0;
  int screen_height = attributes.screen ? HeightOfScreen(attributes.screen) : 0;
  int outer_width = attributes.width + 2 * attributes.border_width;
  int outer_height = attributes.height + 2 * attributes.border_width;
  int left = desk_free_left(desk);
  int top = DESK_MARGIN;
  // With left 100, a window 400 wide and a screen 600 wide, step 4 ends at 596 and fits, while
  // step 5 would end at 620.
  auto fits = [&](int step) {
    return left + step * CASCADE_STEP + outer_width <= screen_width &&
           top + step * CASCADE_STEP + outer_height <= screen_height;
  };
  // The cascade starts again at the top when the next step would leave the screen.
  if (!fits(placer.cascade)) placer.cascade = 0;
  int x = left + placer.cascade * CASCADE_STEP;
  int y = top + placer.cascade * CASCADE_STEP;
  // A window too wide for the free area keeps as much of it in sight as the screen allows.
  if (x + outer_width > screen_width) x = std::max(0, screen_width - outer_width);
  ++placer.cascade;
  XMoveWindow(display, window, x, y);
  std::printf("placed window=0x%lx x=%d y=%d\n", window, x, y);
}

}  // namespace

bool placer_take_root(WindowPlacer& placer, Display* display) {
  placer.display = display;
  // Errors of earlier requests are delivered to the previous handler before the temporary one is
  // installed.
  XSync(display, False);
  redirect_refused = false;
  XErrorHandler previous = XSetErrorHandler(note_refusal);
  XSelectInput(display, DefaultRootWindow(display),
               SubstructureRedirectMask | SubstructureNotifyMask);
  // XSelectInput is only queued, so a refusal must be fetched before the handler is restored and
  // the flag read.
  XSync(display, False);
  XSetErrorHandler(previous);
  placer.managing = !redirect_refused;
  return placer.managing;
}

bool placer_handle_event(WindowPlacer& placer, const AppIconDesk& desk, const XEvent& event) {
  Display* display = placer.display;
  switch (event.type) {
    case MapRequest: {
      Window window = event.xmaprequest.window;
      if (placer.placed.insert(window).second && !user_placed(display, window)) {
        place(placer, desk, window);
      }
      // A redirected window stays unmapped until this call, whether or not it was placed.
      XMapRaised(display, window);
      return true;
    }
    case ConfigureRequest: {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{};
      changes.x = request.x;
      changes.y = request.y;
      changes.width = request.width;
      changes.height = request.height;
      changes.border_width = request.border_width;
      changes.sibling = request.above;
      changes.stack_mode = request.detail;
      // The request's value mask selects the fields that apply, so the others may be copied
      // unconditionally.
      XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask),
                       &changes);
      return true;
    }
    case DestroyNotify:
      // Window ids can be reused, and a new window must count as unseen. Returning false lets the
      // caller's other handlers see the event too.
      placer.placed.erase(event.xdestroywindow.window);
      return false;
    default:
      return false;
  }
}
