// Stands in for Xlib's header in the targets built without X11's include folder (see
// tests/icons/CMakeLists.txt): reaching it means such a target includes an X11 header.
#error "built without X11's headers, as where they lie off the compiler's default path"
