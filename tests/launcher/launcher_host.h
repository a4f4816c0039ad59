#pragma once
// A window manager of the test's own that speaks the module pipe protocol to a real runicons
// child: it answers every command as a window manager does, records what it was sent, and can
// send event records and close the pipes whenever the test says so.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/module/wm_codec.h"
#include "tests/support/child_process.h"

// Commands are taken apart and replies made by the window manager's codec of support/module.
using HostCommand = ReceivedCommand;

// The fields of a CMD_ADD_APP_ICON payload and the window the host answered with.
struct HostAppIcon : AppIconRequest {
  std::uint64_t window = 0;
};

struct LauncherHostOptions {
  // Arguments after the two descriptors: the window and the configuration text; fewer give a
  // shorter argument vector.
  std::vector<std::string> trailing_args;
  // Answers to the icon-directory queries in turn (the last one repeats); none: the failure word.
  std::vector<std::optional<std::string>> icon_dirs;
  std::vector<std::uint64_t> palette;       // the icon palette reply
  bool refuse_app_icons = false;            // answer CMD_ADD_APP_ICON with the failure word
  std::vector<std::string> refused_labels;  // ... for the app icons with these labels only
  // Hand the module its pipes as descriptors 0 and 1 (standard input and output), as a window
  // manager may; otherwise they come on descriptors of their own and 0 is /dev/null.
  bool pipes_on_standard_descriptors = false;
  // A program (with its arguments) that runs runicons, valgrind for instance; empty: none.
  std::vector<std::string> wrapper;
  ProgramOptions process;  // environment of the child
};

class LauncherHost {
 public:
  explicit LauncherHost(const LauncherHostOptions& options);
  ~LauncherHost();
  LauncherHost(const LauncherHost&) = delete;
  LauncherHost& operator=(const LauncherHost&) = delete;

  // Answers commands until one satisfies `until` (true), or the module closes its end or the
  // timeout passes (false).
  bool serve(const std::function<bool(const HostCommand&)>& until,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Answers commands until n app icons have been asked for.
  bool serve_app_icons(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Answers commands until the module closes its write end.
  void serve_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // One event record: the length word, the event word, the 192-byte event.
  void send_event(const XEvent& event, std::uint64_t event_word = 0);
  // Raw bytes on the module's read pipe.
  void send_raw(const void* bytes, std::size_t size);
  void close_pipes();

  // Called with every command before it is answered, while the module waits for the reply.
  void observe(std::function<void(const HostCommand&)> observer) {
    observer_ = std::move(observer);
  }

  ChildProcess& child() { return *child_; }
  std::optional<ProgramResult> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return child_->wait(timeout);
  }

  const std::vector<HostCommand>& commands() const { return commands_; }
  std::vector<std::int32_t> codes() const;
  const std::vector<HostAppIcon>& app_icons() const { return app_icons_; }

 private:
  std::optional<HostCommand> read_command(std::chrono::steady_clock::time_point deadline);
  void answer(const HostCommand& command);
  void reply(const void* bytes, std::int32_t size);
  void reply_word(std::int32_t word);

  LauncherHostOptions options_;
  int to_module_ = -1;    // host writes
  int from_module_ = -1;  // host reads
  std::unique_ptr<ChildProcess> child_;
  std::vector<HostCommand> commands_;
  std::vector<HostAppIcon> app_icons_;
  std::uint64_t next_window_ = 0x7a0001;
  std::size_t icon_dir_queries_ = 0;
  std::function<void(const HostCommand&)> observer_;
};

// A ClientMessage event record for window with the given message type.
XEvent client_message(Display* display, Window window, Atom message_type);
