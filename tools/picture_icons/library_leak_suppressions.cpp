// Under LeakSanitizer: the caches that the SVG renderer's font stack (fontconfig, reached when a
// picture holds text) fills once and keeps for the life of the process, and the values of the
// entities an SVG declares, which the renderer takes from its XML parser and never frees (a few
// bytes each, bounded by the picture's size), are not leaks of ours; nor is the list of them
// used a message of the program's. Linked into the programs only; LeakSanitizer asks for these
// functions by name.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:xmlParseEntityValue\n";
}
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
