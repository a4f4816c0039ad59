/*
 * Runs an X server as a child process and questions it through Xlib. The constructor forks, and
 * the child reports its display number through a pipe; that number becomes the name open() and
 * use_display() work with, until stop() ends and reaps the child. The helpers after them take any
 * connection. Two of them swap Xlib's error handler, which is one per process, so no other thread
 * should depend on it meanwhile.
 */
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/poll_until.h"
#include "tests/support/xvfb_server.h"

namespace {

// Stands in for Xlib's default handler, which prints the error and exits the process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Xlib passes handlers no user data, so note_refusal reports through this variable.
bool refused = false;
int note_refusal(Display*, XErrorEvent*) {
  refused = true;
  return 0;
}

}  // namespace

XvfbServer::XvfbServer(const XvfbOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"Xvfb",
                                   "-displayfd",
                                   std::to_string(fds[1]),
                                   "-nolisten",
                                   "tcp",
                                   "-noreset",
                                   "-screen",
                                   "0",
                                   std::to_string(options.width) + "x" +
                                       std::to_string(options.height) + "x" +
                                       std::to_string(options.depth)};
  argv.insert(argv.end(), options.extra.begin(), options.extra.end());
  // Taken before the fork, so that the child can tell whether it still has the same parent.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(fds[0]);
    // In a process group of its own, the server does not get signals meant for the test's group,
    // such as Ctrl-C at a terminal.
    setpgid(0, 0);
    // A test that ends through exit() (an X error, say) must not leave its server running:
    // it would hold the test runner's output pipe open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the test ended before the request took hold
    if (options.memory_limit > 0) {
      // Resource limits survive exec, so this one binds the server itself.
      const rlimit limit{options.memory_limit, options.memory_limit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp("Xvfb", args.data());
    // _exit skips the exit handlers and stdio buffers copied from the test, which exit() would run
    // and flush a second time.
    _exit(127);
  }
  // Without this the pipe would keep a writer, and a server that dies early would be noticed only
  // at the deadline, not by read returning 0.
  close(fds[1]);
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Worked out anew on each turn, so interrupted polls and partial reads do not stretch the 30
    // seconds.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    // The number may arrive in pieces; the newline marks it complete.
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    // The destructor does not run when the constructor throws, so the child is ended and reaped
    // here.
    stop();
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  name_ = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  // waitpid with WNOHANG gives 0 while the server still runs; the pid (now reaped) or -1 ends the
  // wait.
  if (!poll_until([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

Display* XvfbServer::open() const {
  Display* d = XOpenDisplay(name_.c_str());
  if (!d) throw std::runtime_error("cannot open test display " + name_);
  return d;
}

void use_display(const XvfbServer& server) { setenv("DISPLAY", server.display_name().c_str(), 1); }

std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int x, int y, int width,
                                       int height) {
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  std::vector<unsigned long> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    // XGetPixel hides the image's byte order and bits per pixel.
    for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
  }
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int width, int height) {
  return read_pixels(display, drawable, 0, 0, width, height);
}

unsigned long read_pixel(Display* display, Drawable drawable, int x, int y) {
  return read_pixels(display, drawable, x, y, 1, 1)[0];
}

int free_colour_cells(Display* display, Colormap colormap) {
  std::vector<unsigned long> cells;
  unsigned long pixel;
  // Each call asks for one cell and no planes, and fails once the colormap has none left. The
  // bound ends the loop in any case.
  while (cells.size() < 4096 && XAllocColorCells(display, colormap, False, nullptr, 0, &pixel, 1)) {
    cells.push_back(pixel);
  }
  if (!cells.empty()) {
    XFreeColors(display, colormap, cells.data(), static_cast<int>(cells.size()), 0);
  }
  // Requests are buffered; after this the server has really freed the cells, and other connections
  // can take them.
  XSync(display, False);
  return static_cast<int>(cells.size());
}

std::vector<unsigned long> fill_colormap(Display* display, Colormap colormap) {
  std::vector<unsigned long> cells;
  unsigned long pixel;
  while (cells.size() < 4096 && XAllocColorCells(display, colormap, False, nullptr, 0, &pixel, 1)) {
    cells.push_back(pixel);
  }
  XSync(display, False);
  return cells;
}

int fill_server_memory(Display* display, std::size_t chunk_bytes) {
  const int screen = DefaultScreen(display);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
  // At depth 24 a pixel counts as 4 bytes, so a 4 MiB chunk gives 4194304 / (1024 * 4) = 1024
  // rows. A chunk must hold at least one row, since a pixmap of height 0 is an error too and would
  // pass for a refusal.
  const unsigned bytes_per_pixel = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
  const unsigned side = 1024;
  const unsigned rows = static_cast<unsigned>(chunk_bytes / (side * bytes_per_pixel));
  // Errors of earlier requests must reach the old handler, not count as a refusal.
  XSync(display, False);
  auto previous = XSetErrorHandler(note_refusal);
  refused = false;
  std::vector<Pixmap> taken;
  // A bound keeps a server started without a limit from eating the machine.
  while (taken.size() < 256) {
    Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), side, rows, depth);
    // XCreatePixmap returns an id without waiting for the server; a refusal shows only after this
    // round trip.
    XSync(display, False);
    if (refused) break;
    taken.push_back(pixmap);
  }
  XSetErrorHandler(previous);
  if (!refused) throw std::runtime_error("the server never refused a pixmap");
  if (!taken.empty()) {
    XFreePixmap(display, taken.back());
    taken.pop_back();
  }
  XSync(display, False);
  return static_cast<int>(taken.size());
}

DrawableSize drawable_size(Display* display, Drawable drawable) {
  // A vanished drawable answers BadDrawable; keep that from ending the test.
  XSync(display, False);
  auto previous = XSetErrorHandler(ignore_x_errors);
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth = 0;
  DrawableSize size;
  // A failed call returns 0 and leaves size at its defaults, 0x0.
  if (XGetGeometry(display, drawable, &root, &x, &y, &w, &h, &border, &depth)) {
    size = {w, h, depth};
  }
  // Any error still on its way must arrive before the old handler is back.
  XSync(display, False);
  XSetErrorHandler(previous);
  return size;
}
