// wmhost: a stand-in window manager that hosts one module for real on an X display. It answers
// the module's commands, shows its app icons, passes their activations back and ends with the
// module's exit status.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/program_name.h"
#include "common/raii_deleters.h"
#include "support/display/draw_info.h"
#include "support/display/pen_colours.h"
#include "support/module/module_protocol.h"
#include "support/module/wm_codec.h"
#include "tools/common/text_quote.h"
#include "tools/wmhost/wmhost_control.h"
#include "tools/wmhost/wmhost_icons.h"
#include "tools/wmhost/wmhost_link.h"
#include "tools/wmhost/wmhost_log.h"
#include "tools/wmhost/wmhost_manage.h"
#include "tools/wmhost/wmhost_options.h"
#include "tools/wmhost/wmhost_palette.h"

namespace {

// Written by on_child and read in serve: it turns the signal into something poll can wait for. It
// is global because a signal handler gets no argument of the caller's.
int child_signal_pipe[2] = {-1, -1};

void on_child(int) {
  // The handler may run between a failing call and the check of its errno, so errno is put back.
  // The write cannot block, as the pipe is non-blocking, and if the pipe is full the bytes already
  // in it wake the loop.
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(child_signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// A stand-in must survive whatever ids a module hands it: X errors are reported, not fatal.
int report_x_error(Display* display, XErrorEvent* error) {
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "wmhost: X error: %s (request %d, resource 0x%lx)\n", text,
               error->request_code, error->resourceid);
  return 0;
}

// State of one run, set up by main before serve starts. Replies from answer and activations from
// send_activation meet in link.outgoing, so they reach the module in the order they were queued.
// The desk borrows the font set of draw_info, so draw_info has to be freed after the desk is
// released.
struct Host {
  WmhostOptions options;
  Display* display = nullptr;
  Window module_window = 0;
  Atom activation_atom = 0;
  DrawInfo draw_info{};
  AppIconDesk desk;
  WindowPlacer placer;
  ModuleLink link;
  ControlPipe control;
  std::unique_ptr<std::FILE, FileCloser> log;
  // Tells a failed attempt from one not made yet: icon_palette allocates at the first query only,
  // and a failure is reported once and answered the same way from then on.
  bool palette_tried = false;
  bool palette_ok = false;
  std::vector<std::uint64_t> palette;
};

// Builds the client message that tells the module an icon was activated, for a double click and
// for the control line alike. It travels through the pipe, not the X server, and is only queued
// here: link_flush sends it at the start of serve's next pass.
void send_activation(Host& host, Window icon_window, const std::string& label) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.send_event = True;
  event.xclient.window = icon_window;
  event.xclient.message_type = host.activation_atom;
  event.xclient.format = 32;
  wm_put_event(host.link.outgoing, 0, event);
  std::printf("activate window=0x%lx label=%s\n", icon_window, quote_text(label).c_str());
}

const std::vector<std::uint64_t>* icon_palette(Host& host) {
  if (!host.palette_tried) {
    host.palette_tried = true;
    std::string error;
    host.palette_ok = palette_allocate(host.display, host.options.map_file, !host.options.map_given,
                                       host.palette, error);
    if (!host.palette_ok) std::fprintf(stderr, "wmhost: %s\n", error.c_str());
  }
  return host.palette_ok ? &host.palette : nullptr;
}

// Answers one command with exactly one reply; returns the log's extra fields.
std::string answer(Host& host, const ReceivedCommand& command) {
  std::vector<unsigned char>& out = host.link.outgoing;
  switch (command.code) {
    case CMD_GREETING: {
      static const char name[] = "wmhost";
      // The terminating zero is left out here, giving 6 bytes, whereas the icon directory below is
      // sent with its own: "icons" also makes 6.
      wm_put_reply(out, sizeof name - 1, name, sizeof name - 1);
      return " reply=6";
    }
    case CMD_QUERY_ICON_DIR: {
      const std::string& dir = host.options.icon_dir;
      wm_put_reply(out, static_cast<std::int32_t>(dir.size() + 1), dir.c_str(), dir.size() + 1);
      return " reply=" + std::to_string(dir.size() + 1);
    }
    case CMD_QUERY_ICON_PALETTE: {
      const auto* palette = icon_palette(host);
      if (!palette || palette->empty()) {
        wm_put_reply(out, REPLY_FAILED);
        return " reply=-1";
      }
      std::size_t size = palette->size() * PALETTE_ENTRY_SIZE;
      wm_put_reply(out, static_cast<std::int32_t>(size), palette->data(), size);
      return " reply=" + std::to_string(size);
    }
    case CMD_ADD_APP_ICON: {
      AppIconRequest request;
      if (!wm_decode_app_icon(command.payload, request)) {
        wm_put_reply(out, REPLY_FAILED);
        return " reply=-1";
      }
      Window window = desk_add_icon(host.desk, request.pos_x, request.pos_y, request.pixmap,
                                    request.select_pixmap, request.label);
      if (!window) {
        wm_put_reply(out, REPLY_FAILED);
        return " reply=-1";
      }
      // Copied to a fixed 64-bit value so that the reply has 8 bytes whatever the size of Window.
      std::uint64_t id = window;
      wm_put_reply(out, sizeof id, &id, sizeof id);
      char text[48];
      std::snprintf(text, sizeof text, " reply=8 icon=0x%lx", window);
      return text;
    }
    case CMD_MESSAGE:
      std::fputs("message: ", stdout);
      std::fwrite(command.payload.data(), 1, command.payload.size(), stdout);
      std::fputs("\n", stdout);
      wm_put_reply(out, REPLY_EMPTY);
      return " reply=0";
    case CMD_FORWARD_EVENT:
    case CMD_REGISTER:
    case CMD_OP_6:
    case CMD_OP_9:
    case CMD_OP_10:
    case CMD_OP_11:
    case CMD_OP_18:
      wm_put_reply(out, REPLY_EMPTY);
      return " reply=0";
    default:
      wm_put_reply(out, REPLY_FAILED);
      return " reply=-1";
  }
}

// Works off the complete commands gathered in link.incoming and returns when more bytes are
// needed. A broken stream has no known point to go on from, so both pipes are closed; serve still
// runs until the module has ended.
void take_commands(Host& host) {
  for (;;) {
    ReceivedCommand command;
    CommandTake taken = wm_take_command(host.link.incoming, command);
    if (taken == CommandTake::need_more) return;
    if (taken == CommandTake::broken) {
      std::fprintf(stderr, "wmhost: broken command stream from the module; closing its pipes\n");
      link_close(host.link);
      return;
    }
    std::string extra = answer(host, command);
    if (host.log) {
      std::string line = wmhost_describe_command(command.window, command.code, command.payload);
      std::fprintf(host.log.get(), "%s%s\n", line.c_str(), extra.c_str());
    }
  }
}

void run_control(Host& host, const std::string& line) {
  // Only the pipes are closed: the module sees the end of its input, and wmhost goes on until the
  // module exits.
  if (line == "quit") {
    link_close(host.link);
  } else if (line == "hup") {
    kill(host.link.pid, SIGHUP);
  } else if (line.rfind("activate ", 0) == 0) {
    std::string label = line.substr(9);
    if (const AppIcon* icon = desk_find_label(host.desk, label)) {
      send_activation(host, icon->window, icon->label);
    } else {
      std::fprintf(stderr, "wmhost: no app icon labelled %s\n", label.c_str());
    }
  } else if (!line.empty()) {
    std::fprintf(stderr, "wmhost: unknown control line %s\n", line.c_str());
  }
}

void publish_draw_info(Host& host) {
  Atom property = XInternAtom(host.display, "ORVEX_DRAWINFO", False);
  Atom type = XInternAtom(host.display, "DRAWINFO", False);
  const auto& items = host.options.draw_info;
  XChangeProperty(host.display, host.module_window, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

// Labels are UTF-8 whatever the user's locale: the font set needs a UTF-8 locale to take them.
// Only the character types follow the environment; messages stay as they are.
void use_utf8_locale() {
  // If the environment names an unusable locale, this call changes nothing and the startup locale
  // C stays; its codeset is not UTF-8, so C.UTF-8 is tried next.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (XSupportsLocale()) XSetLocaleModifiers("");
}

// Pen index of the label text; a draw info with too few pens gets the default pen.
constexpr int TEXT_PEN = 2;

unsigned long pen(Host& host, int index) {
  // With 2 pens given, indexes 0 and 1 come from the list and TEXT_PEN gets its default.
  if (index < host.draw_info.num_pens) return host.draw_info.pens[index];
  return alloc_default_pen(host.display, index,
                           DefaultColormap(host.display, DefaultScreen(host.display)));
}

// Follows the shell's convention: an exit status of 3 stays 3, and a death by SIGTERM, signal 15,
// gives 143.
int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// How long the module must be quiet before standard error hears how many icons do not fit: the
// count is told once the desktop has settled, not once for every icon.
constexpr int UNFIT_REPORT_DELAY_MS = 200;

// Serves the module until it ends; returns its exit status.
int serve(Host& host) {
  int x_fd = ConnectionNumber(host.display);
  for (;;) {
    link_flush(host.link);
    std::fflush(stdout);
    // XPending flushes the requests and takes in what has arrived. Only when it finds nothing
    // may the loop sleep in poll: events the X library has already read would not wake it.
    if (XPending(host.display)) {
      XEvent event;
      XNextEvent(host.display, &event);
      if (placer_handle_event(host.placer, host.desk, event)) continue;
      if (Window activated = desk_handle_event(host.desk, event)) {
        for (const auto& icon : host.desk.icons) {
          if (icon.window == activated) send_activation(host, icon.window, icon.label);
        }
      }
      continue;
    }

    pollfd fds[5] = {{x_fd, POLLIN, 0},
                     {child_signal_pipe[0], POLLIN, 0},
                     {host.link.command_fd, POLLIN, 0},
                     {host.link.outgoing.empty() ? -1 : host.link.reply_fd, POLLOUT, 0},
                     {host.control.fd, POLLIN, 0}};
    const int ready = poll(fds, 5, desk_report_due(host.desk) ? UNFIT_REPORT_DELAY_MS : -1);
    if (ready < 0 && errno != EINTR) {
      std::perror("wmhost: poll");
      return 1;
    }
    if (ready == 0) desk_report_unfit(host.desk);
    if (fds[1].revents) {
      char drain[64];
      while (read(child_signal_pipe[0], drain, sizeof drain) > 0) {
      }
      int status = 0;
      if (waitpid(host.link.pid, &status, WNOHANG) == host.link.pid) return exit_status_of(status);
    }
    if (fds[2].revents) {
      bool open = link_read(host.link);
      take_commands(host);
      if (!open && host.link.command_fd >= 0) {
        close(host.link.command_fd);
        host.link.command_fd = -1;
      }
    }
    if (fds[4].revents) {
      for (const auto& line : control_read_lines(host.control)) run_control(host, line);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Host host;
  // Its own faults end with 2: every other status is the module's.
  const int parse_status =
      tool_options_finish(wmhost_parse_options(tool_arguments(argc, argv), host.options), "wmhost",
                          WMHOST_USAGE, stdout, stderr, 2);
  if (parse_status >= 0) return parse_status;
  std::string error;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  program_name = "wmhost";
  use_utf8_locale();

  // The files first: a refusal then leaves no display connection behind.
  if (!host.options.log_file.empty()) {
    // Close-on-exec: the log is wmhost's own, not the module's or its commands'.
    host.log.reset(std::fopen(host.options.log_file.c_str(), "we"));
    if (!host.log) {
      std::fprintf(stderr, "wmhost: cannot write %s: %s\n", host.options.log_file.c_str(),
                   std::strerror(errno));
      return 1;
    }
    std::setvbuf(host.log.get(), nullptr, _IOLBF, 0);
  }
  if (!host.options.control_fifo.empty() &&
      !control_open(host.control, host.options.control_fifo, error)) {
    std::fprintf(stderr, "wmhost: %s\n", error.c_str());
    return 1;
  }

  host.display = XOpenDisplay(nullptr);
  if (!host.display) {
    std::fprintf(stderr, "wmhost: cannot open display %s\n", XDisplayName(nullptr));
    return 1;
  }
  fcntl(ConnectionNumber(host.display), F_SETFD, FD_CLOEXEC);
  XSetErrorHandler(report_x_error);

  int screen = DefaultScreen(host.display);
  host.module_window =
      XCreateSimpleWindow(host.display, RootWindow(host.display, screen), 0, 0, 1, 1, 0,
                          BlackPixel(host.display, screen), WhitePixel(host.display, screen));
  host.activation_atom = XInternAtom(host.display, "ORVEX_APPICONMSG", False);
  if (host.options.publish_draw_info) publish_draw_info(host);
  // The desktop is drawn with the draw info the module reads: the published one, completed
  // with the defaults.
  init_draw_info(&host.draw_info, host.display, host.module_window,
                 DefaultColormap(host.display, screen), 0);
  DeskLook look;
  look.background = pen(host, BACKGROUND_PEN);
  look.text = pen(host, TEXT_PEN);
  look.font_set = host.draw_info.font_set;
  look.font_ascent = host.draw_info.font_ascent;
  look.font_descent = host.draw_info.font_descent;
  desk_init(host.desk, host.display, look);
  if (placer_take_root(host.placer, host.display)) {
    Window root = RootWindow(host.display, screen);
    XSetWindowBackground(host.display, root, look.background);
    XClearWindow(host.display, root);
  } else {
    std::fprintf(stderr,
                 "wmhost: another window manager runs on this display; it places the windows\n");
  }
  XSync(host.display, False);

  if (pipe2(child_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("wmhost: pipe");
    return 1;
  }
  struct sigaction on_exit_of_child {};
  on_exit_of_child.sa_handler = on_child;
  on_exit_of_child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &on_exit_of_child, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Every way a module cannot be started ends with the status of one that cannot be run.
  if (!link_start(host.link, host.options.module, host.module_window, host.options.config, error)) {
    std::fprintf(stderr, "wmhost: %s\n", error.c_str());
    return 127;
  }
  std::printf("module window=0x%lx pid=%d\n", host.module_window, static_cast<int>(host.link.pid));
  int status = serve(host);
  if (desk_report_due(host.desk)) desk_report_unfit(host.desk);
  link_close(host.link);
  desk_release(host.desk);
  free_draw_info(&host.draw_info, host.display, DefaultColormap(host.display, screen));
  XCloseDisplay(host.display);
  std::fflush(stdout);
  return status;
}
