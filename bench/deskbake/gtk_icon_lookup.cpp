// gtk_icon_lookup THEME SIZE NAME... : GTK 3's own icon-theme lookup of the names, as the peer of
// deskbake's: prints each file found, and on standard error the time the lookups took (from the
// theme's creation, so its reading of the caches or folders is counted).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gtk_icon_lookup THEME SIZE NAME...\n");
    return 2;
  }
  const gint64 start = g_get_monotonic_time();
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_set_custom_theme(theme, argv[1]);
  const int size = std::atoi(argv[2]);
  int found = 0;
  for (int k = 3; k < argc; ++k) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, argv[k], size, GtkIconLookupFlags{});
    if (info == nullptr) continue;
    ++found;
    std::printf("%s\n", gtk_icon_info_get_filename(info));
    g_object_unref(info);
  }
  const double ms = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
  g_object_unref(theme);
  std::fprintf(stderr, "%d of %d found in %.3f ms\n", found, argc - 3, ms);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
