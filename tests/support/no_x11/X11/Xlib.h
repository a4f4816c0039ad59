// Stands in for Xlib's header in the targets built without X11's include folder (see
// tests/icons/CMakeLists.txt): reaching it means such a target includes an X11 header.
#error "this target is built without X11's headers, as on systems that keep them off the default path"
