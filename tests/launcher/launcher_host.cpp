/*
 * Starts a module as a child process and plays the window manager at the other end of its two
 * pipes. The constructor makes the pipes and spawns the child; the serve functions then read one
 * command at a time, record it, show it to the observer, answer it and test the caller's
 * condition. There is no thread behind this, so the module's requests are answered only while a
 * serve call is running. Replies and event records leave through the same pipe, and one deadline
 * bounds each serve call.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/descriptor_io.h"
#include "support/module/module_protocol.h"
#include "support/module/wm_codec.h"
#include "tests/launcher/launcher_host.h"

namespace {

// The constructor ignores SIGPIPE, so writing to a module that has gone comes back as an error and
// turns into this exception.
void write_all(int fd, const void* bytes, std::size_t size) {
  if (descriptor_write_all(fd, bytes, size) != 0)
    throw std::runtime_error("host: write to module failed");
}

// Reads exactly size bytes before the deadline; false on end of input or timeout.
bool read_all(int fd, void* bytes, std::size_t size,
              std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    // The time left is worked out anew in each round, so input that trickles in cannot stretch the
    // deadline. The cast drops fractions: less than a millisecond left counts as none.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    // Zero is a timeout and a negative value an error other than an interruption. A hang-up counts
    // as ready and is found by the read below.
    if (r <= 0) return false;
    // A pipe may give fewer bytes than asked for, hence the loop. Asking for no more than size
    // leaves the next command in the pipe.
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LauncherHost::LauncherHost(const LauncherHostOptions& options) : options_(options) {
  // SIGPIPE from a module that went away must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // down carries bytes from host to module, up the other way. Close-on-exec matters for the host's
  // ends: a child that inherited the write end of down would never see end of input.
  int down[2], up[2];
  if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  to_module_ = down[1];
  from_module_ = up[0];
  std::vector<std::string> argv = {build_path("launcher/runicons"), std::to_string(down[0]),
                                   std::to_string(up[1])};
  if (options.pipes_on_standard_descriptors) {
    // A shell moves the pipes onto 0 and 1 and then becomes runicons ($0) with "0 1" and the
    // trailing arguments.
    const std::string r = std::to_string(down[0]), w = std::to_string(up[1]);
    // With descriptors 5 and 8 the script reads: exec "$0" 0 1 "$@" <&5 >&8 5<&- 8>&-.
    // Redirections run from left to right, so the originals are closed only after they have been
    // copied.
    argv = {"/bin/sh", "-c",
            "exec \"$0\" 0 1 \"$@\" <&" + r + " >&" + w + " " + r + "<&- " + w + ">&-",
            build_path("launcher/runicons")};
  }
  argv.insert(argv.end(), options.trailing_args.begin(), options.trailing_args.end());
  // The wrapper goes in last and in front, so it receives the complete command line, the shell
  // form included.
  argv.insert(argv.begin(), options.wrapper.begin(), options.wrapper.end());
  // The child must be started before its two ends are closed here. If the host kept up[1] open,
  // reading would never report end of input once the module is gone.
  child_ = std::make_unique<ChildProcess>(argv, std::vector<int>{down[0], up[1]}, options.process);
  ::close(down[0]);
  ::close(up[1]);
}

// The body runs before the members are destroyed, so the pipes are closed by the time child_ goes.
LauncherHost::~LauncherHost() { close_pipes(); }

void LauncherHost::close_pipes() {
  if (to_module_ >= 0) ::close(to_module_);
  if (from_module_ >= 0) ::close(from_module_);
  // With both set to -1, a second call, such as the destructor's after a test closed the pipes
  // itself, closes nothing.
  to_module_ = from_module_ = -1;
}

// Gives no value at end of input or at the deadline, even when a command has partly arrived; a
// header that does not decode throws instead.
std::optional<HostCommand> LauncherHost::read_command(
    std::chrono::steady_clock::time_point deadline) {
  unsigned char header[COMMAND_HEADER_SIZE];
  if (!read_all(from_module_, header, sizeof header, deadline)) return std::nullopt;
  CommandHeader fields;
  if (!wm_decode_header(header, fields)) throw std::runtime_error("host: bad payload length");
  HostCommand command;
  command.window = fields.window;
  command.code = fields.code;
  std::int32_t length = fields.length;
  command.payload.resize(static_cast<std::size_t>(length));
  if (length > 0 &&
      !read_all(from_module_, command.payload.data(), command.payload.size(), deadline))
    return std::nullopt;
  return command;
}

void LauncherHost::reply(const void* bytes, std::int32_t size) {
  std::vector<unsigned char> wire;
  wm_put_reply(wire, size, bytes, static_cast<std::size_t>(size));
  write_all(to_module_, wire.data(), wire.size());
}

void LauncherHost::reply_word(std::int32_t word) {
  std::vector<unsigned char> wire;
  wm_put_reply(wire, word);
  write_all(to_module_, wire.data(), wire.size());
}

// Each path sends exactly one reply, because the module waits for one after every command.
void LauncherHost::answer(const HostCommand& command) {
  switch (command.code) {
    case CMD_GREETING:
      reply("orvex", 5);
      break;
    case CMD_QUERY_ICON_DIR: {
      const auto& dirs = options_.icon_dirs;
      std::optional<std::string> dir;
      // With two answers, queries 0, 1 and 2 get entries 0, 1 and 1. An entry without a value
      // leads to the failure word, like an empty list.
      if (!dirs.empty()) dir = dirs[std::min(icon_dir_queries_, dirs.size() - 1)];
      ++icon_dir_queries_;
      if (dir) {
        // The terminating NUL is sent and counted: a path of 10 characters makes a reply of 11
        // bytes.
        reply(dir->c_str(), static_cast<std::int32_t>(dir->size() + 1));
      } else {
        reply_word(REPLY_FAILED);
      }
      break;
    }
    case CMD_QUERY_ICON_PALETTE:
      if (options_.palette.empty()) {
        reply_word(REPLY_EMPTY);
      } else {
        reply(options_.palette.data(),
              static_cast<std::int32_t>(options_.palette.size() * PALETTE_ENTRY_SIZE));
      }
      break;
    case CMD_ADD_APP_ICON: {
      HostAppIcon icon;
      // A payload too short to hold the fields is recorded with none of them.
      wm_decode_app_icon(command.payload, icon);
      const auto& refused = options_.refused_labels;
      const bool refuse = options_.refuse_app_icons ||
                          std::find(refused.begin(), refused.end(), icon.label) != refused.end();
      // A refused icon is recorded with window 0 and uses up no number, so the accepted ones are
      // numbered without gaps from 0x7a0001.
      icon.window = refuse ? 0 : next_window_++;
      app_icons_.push_back(icon);
      if (refuse) {
        reply_word(REPLY_FAILED);
      } else {
        reply(&icon.window, sizeof icon.window);
      }
      break;
    }
    default:
      reply_word(REPLY_EMPTY);
      break;
  }
}

bool LauncherHost::serve(const std::function<bool(const HostCommand&)>& until,
                         std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto command = read_command(deadline);
    if (!command) return false;
    commands_.push_back(*command);
    if (observer_) observer_(*command);
    // The answer goes out before the condition is tested, so when serve returns true the last
    // command has already had its reply.
    answer(*command);
    if (until(*command)) return true;
  }
}

bool LauncherHost::serve_app_icons(std::size_t n, std::chrono::milliseconds timeout) {
  // Without this check a count reached earlier would make serve wait for one more command that may
  // not come.
  if (app_icons_.size() >= n) return true;
  return serve([&](const HostCommand&) { return app_icons_.size() >= n; }, timeout);
}

void LauncherHost::serve_to_end(std::chrono::milliseconds timeout) {
  serve([](const HostCommand&) { return false; }, timeout);
}

void LauncherHost::send_event(const XEvent& event, std::uint64_t event_word) {
  std::vector<unsigned char> wire;
  wm_put_event(wire, event_word, event);
  write_all(to_module_, wire.data(), wire.size());
}

void LauncherHost::send_raw(const void* bytes, std::size_t size) {
  write_all(to_module_, bytes, size);
}

std::vector<std::int32_t> LauncherHost::codes() const {
  std::vector<std::int32_t> codes;
  for (const auto& c : commands_) codes.push_back(c.code);
  return codes;
}

XEvent client_message(Display* display, Window window, Atom message_type) {
  // Zeroing the union leaves the message's data and the other unset fields at 0.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = message_type;
  event.xclient.format = 32;
  return event;
}
