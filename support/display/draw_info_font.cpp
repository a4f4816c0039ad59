/*
 * Resolves a font name, opens the font set and checks that it has a font before the set and its
 * metrics go into the record.
 */
#include <memory>

#include "support/display/display_fatal.h"
#include "support/display/draw_info_font.h"
#include "support/display/x_free_deleter.h"

const char* const DEFAULT_FONT_SET =
    "-b&h-lucida-medium-r-normal-sans-12-*-*-*-*-*-iso8859-1,"
    "-b&h-lucida-medium-r-normal-sans-12-*-*-*-*-*-iso10646-1,"
    "-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0208.1983-0";

void draw_info_open_font(DrawInfo* info, Display* display) {
  // Owns the string Xlib returns; name may point into it, so it has to live until the last error
  // message.
  std::unique_ptr<char, XFreeDeleter> atom_name;
  const char* name = DEFAULT_FONT_SET;
  if (info->font_atom != 0) {
    atom_name.reset(XGetAtomName(display, info->font_atom));
    if (!atom_name) display_fatal_font_open("");
    name = atom_name.get();
  } else {
    // Recorded so that a publisher sends the atom of the list in use.
    info->font_atom = XInternAtom(display, DEFAULT_FONT_SET, False);
  }

  XFontSet font_set = nullptr;
  // Xlib mishandles an empty base name list; it names no font anyway.
  if (*name != '\0') {
    char** missing = nullptr;
    int missing_count = 0;
    char* default_string = nullptr;
    font_set = XCreateFontSet(display, name, &missing, &missing_count, &default_string);
    // Missing charsets are accepted: the set draws what its fonts cover.
    if (missing) XFreeStringList(missing);
  }
  // Also reached with an empty name, for which no set was tried.
  if (!font_set) display_fatal_font_open(name);

  XFontStruct** fonts = nullptr;
  char** font_names = nullptr;
  if (XFontsOfFontSet(font_set, &fonts, &font_names) <= 0 || !fonts || !fonts[0]) {
    display_fatal_font_empty(name);
  }
  info->font_set = font_set;
  // Only the first font is measured; glyphs from the set's other fonts may be taller or wider.
  info->font_ascent = fonts[0]->ascent;
  info->font_descent = fonts[0]->descent;
  info->font_max_width = fonts[0]->max_bounds.width;
}
