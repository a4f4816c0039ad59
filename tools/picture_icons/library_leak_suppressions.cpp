// Under LeakSanitizer: the caches that the SVG renderer's font stack (fontconfig, reached when a
// picture holds text) fills once and keeps for the life of the process are not leaks of ours.
// Linked into the programs only; LeakSanitizer asks for this function by name.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
