#pragma once
// A real X server for tests: Xvfb started on a free display number (learnt through -displayfd),
// without TCP and without server resets, stopped by its own process id.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct XvfbOptions {
  int width = 1024;
  int height = 768;
  int depth = 24;                  // 8 gives a PseudoColor default visual
  std::vector<std::string> extra;  // further Xvfb arguments
  // The server's data size limit in bytes (RLIMIT_DATA); 0: none. A server with a limit refuses
  // what does not fit with BadAlloc, as a server out of memory does.
  std::size_t memory_limit = 0;
};

class XvfbServer {
 public:
  explicit XvfbServer(const XvfbOptions& options = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display_name() const { return name_; }
  // A new connection of the test's own (closed by the caller with XCloseDisplay).
  Display* open() const;
  void stop();
  // The server's process, for what a benchmark reads of it (its memory, for instance).
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Sets DISPLAY for this process (and so for the children it starts) to the server's display.
void use_display(const XvfbServer& server);

// Takes pixmaps of about chunk_bytes each on display until the server refuses one, then gives one
// back: the server (started with a memory_limit) then has between one and two chunks left. The
// pixmaps stay until the connection closes. Returns how many it holds.
int fill_server_memory(Display* display, std::size_t chunk_bytes);

// How many read-write cells the colormap can still give (allocated one by one, then freed).
int free_colour_cells(Display* display, Colormap colormap);

// Takes every remaining cell of colormap on display (kept until the connection closes or they
// are freed) and returns them.
std::vector<unsigned long> fill_colormap(Display* display, Colormap colormap);

// The tests' one reader of pixels: the width x height area of a drawable at (x, y) through
// XGetImage, row by row. Throws when the area cannot be read.
std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int x, int y, int width,
                                       int height);
// Every pixel of a drawable's top-left width x height area, row by row.
std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int width, int height);
// One pixel of a drawable.
unsigned long read_pixel(Display* display, Drawable drawable, int x, int y);
// The size of a drawable (a pixmap or a window), or 0x0 when it does not exist.
struct DrawableSize {
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
};
DrawableSize drawable_size(Display* display, Drawable drawable);
