/*
 * Plays the window manager's side of the protocol inside the test process. One thread, in serve,
 * polls the pipes, parses commands, looks up the scripted reply and does all writing to the
 * module. Calls from the test only change state under mutex_ and, where the thread must act, write
 * a byte to the wake pipe that gets it out of poll. Replies and unsolicited bytes share one
 * outgoing buffer, so they leave in the order queued. The destructor stops and joins the thread
 * before it closes any descriptor.
 */
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/module/module_connection.h"
#include "support/module/module_test_hooks.h"
#include "tests/support/module_peer.h"

namespace {

// Zero means an ordinary call, where an exception can reach the test. Any other value means a
// signal handler, which must not throw, so it uses only write and _exit, both allowed there.
void quit_in_test(int signal_number) {
  if (signal_number != 0) {
    static const char message[] = "module_peer: module_quit ran as a signal handler\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(3);
  }
  throw ModuleQuitCalled{};
}

void make_pipe(int fds[2]) {
  if (pipe(fds) != 0) throw std::runtime_error("module_peer: pipe failed");
}

// Resetting to -1 makes a second call harmless and lets the rest of the code test for an open
// descriptor with >= 0.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A closed descriptor gives 0, which does not match the inode recorded for an open pipe.
ino_t inode_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

void append_bytes(PeerBytes& out, const void* bytes, std::size_t n) {
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (n == 0) return;
  std::size_t at = out.size();
  out.resize(at + n);
  std::memcpy(out.data() + at, bytes, n);
}

template <typename T>
void append(PeerBytes& out, T value) {
  append_bytes(out, &value, sizeof value);
}

}  // namespace

PeerBytes peer_length_word(std::int32_t word) {
  PeerBytes out;
  append(out, word);
  return out;
}

// With a 192-byte event this makes 4 + 8 + 192 = 204 bytes.
PeerBytes peer_event_record(std::uint64_t event_word, const _XEvent& event) {
  PeerBytes out = peer_length_word(EVENT_RECORD_WORD);
  append(out, event_word);
  append_bytes(out, &event, X_EVENT_SIZE);
  return out;
}

// The left operand is taken by value, so it can be extended and returned without touching the
// caller's bytes.
PeerBytes operator+(PeerBytes a, const PeerBytes& b) {
  append_bytes(a, b.data(), b.size());
  return a;
}

PeerReply PeerReply::bytes(const PeerBytes& body) {
  return {peer_length_word(static_cast<std::int32_t>(body.size())) + body};
}

// The zero byte counts in the length: "dir" is sent as length word 4 and four bytes. Empty text
// therefore has length 1 and differs from an empty reply.
PeerReply PeerReply::text(std::string_view text) {
  PeerBytes body(text.begin(), text.end());
  body.push_back(0);
  return bytes(body);
}

// Two values give a length word of 16.
PeerReply PeerReply::pixels(const std::vector<std::uint64_t>& values) {
  PeerBytes body;
  for (std::uint64_t v : values) append(body, v);
  return bytes(body);
}

PeerReply PeerReply::window_id(std::uint64_t id) {
  PeerBytes body;
  append(body, id);
  return bytes(body);
}

PeerReply PeerReply::empty() { return {peer_length_word(REPLY_EMPTY)}; }
PeerReply PeerReply::failure() { return {peer_length_word(REPLY_FAILED)}; }
PeerReply PeerReply::raw(const PeerBytes& wire) { return {wire}; }

ModulePeer::ModulePeer() {
  int commands[2];
  int replies[2];
  int stop[2];
  int wake[2];
  make_pipe(commands);
  make_pipe(replies);
  make_pipe(stop);
  make_pipe(wake);
  // pipe puts the read end first. Commands flow from the module to the peer and replies the other
  // way, so each side keeps one end of each pipe.
  command_fd_ = commands[0];
  module_write_fd_ = commands[1];
  module_read_fd_ = replies[0];
  reply_fd_ = replies[1];
  stop_read_fd_ = stop[0];
  stop_write_fd_ = stop[1];
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  // Descriptor numbers are reused after a close; the inode tells the destructor whether a number
  // still refers to this pipe.
  module_read_inode_ = inode_of(module_read_fd_);
  module_write_inode_ = inode_of(module_write_fd_);
  // Never block on a module that stops reading: the destructor could not stop the thread.
  fcntl(reply_fd_, F_SETFL, fcntl(reply_fd_, F_GETFL) | O_NONBLOCK);
  // Non-blocking, so that the drain loop in serve stops when the pipe is empty instead of waiting.
  fcntl(wake_read_fd_, F_SETFL, fcntl(wake_read_fd_, F_GETFL) | O_NONBLOCK);
  // A full wake pipe already holds a byte that will wake the thread, so a failed write loses
  // nothing.
  fcntl(wake_write_fd_, F_SETFL, fcntl(wake_write_fd_, F_GETFL) | O_NONBLOCK);
  standing_[CMD_GREETING] = PeerReply::bytes({1});
  module_set_quit_action(quit_in_test);
  // Started last, because the thread uses the descriptors and standing replies set up above.
  thread_ = std::thread([this] { serve(); });
}

ModulePeer::~ModulePeer() {
  char stop = 1;
  ssize_t ignored = write(stop_write_fd_, &stop, 1);
  (void)ignored;
  // The thread must be gone before its descriptors are closed, or it could poll or read a number
  // that has been reused.
  thread_.join();
  // Once started on them, the library owns the module's ends: module_reset or module_quit
  // closes them. Whatever is still open under its number and pipe is closed here.
  module_reset();
  module_set_quit_action(nullptr);
  if (inode_of(module_read_fd_) == module_read_inode_) close_fd(module_read_fd_);
  if (inode_of(module_write_fd_) == module_write_inode_) close_fd(module_write_fd_);
  for (int* fd : {&reply_fd_, &command_fd_, &stop_read_fd_, &stop_write_fd_, &wake_read_fd_,
                  &wake_write_fd_}) {
    close_fd(*fd);
  }
}

// Replaces any earlier standing reply, whereas once adds to a queue. Either applies to commands
// parsed afterwards, so script a reply before the module asks.
void ModulePeer::on(std::int32_t code, const PeerReply& reply) {
  std::lock_guard lock(mutex_);
  standing_[code] = reply;
}

void ModulePeer::once(std::int32_t code, const PeerReply& reply) {
  std::lock_guard lock(mutex_);
  one_shot_[code].push_back(reply);
}

std::vector<std::string> ModulePeer::arguments(const std::optional<std::string>& window,
                                               const std::optional<std::string>& config) const {
  std::vector<std::string> args{"module_peer_test", std::to_string(module_read_fd_),
                                std::to_string(module_write_fd_)};
  // Arguments are positional: a configuration without a window needs "0" in the window's place, or
  // it would be read as the window.
  if (window || config) args.push_back(window.value_or("0"));
  if (config) args.push_back(*config);
  return args;
}

const char* ModulePeer::start(std::uint64_t window, const char* config) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
  // Held in members so that the pointers in argv_ stay valid after this returns, until the next
  // start or the peer's end.
  argv_text_ =
      arguments(std::string(text), config ? std::optional<std::string>(config) : std::nullopt);
  argv_.clear();
  for (auto& a : argv_text_) argv_.push_back(a.data());
  // The closing null is not counted in argc, which comes from argv_text_.
  argv_.push_back(nullptr);
  return module_start(static_cast<int>(argv_text_.size()), argv_.data());
}

std::vector<PeerCommand> ModulePeer::commands() const {
  // The copy lets the caller inspect the list without holding the lock while the thread adds to
  // it.
  std::lock_guard lock(mutex_);
  return commands_;
}

bool ModulePeer::wait_for_commands(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // n is the total since construction, greeting included, not a number of new commands. If that
  // many are already there, it returns at once.
  return arrived_.wait_for(lock, timeout, [&] { return commands_.size() >= n; });
}

void ModulePeer::send(const PeerBytes& wire) { queue_out(wire, false); }

void ModulePeer::close_replies() { queue_out({}, true); }

void ModulePeer::close_commands() {
  {
    // The lock is released before queue_out, which takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    close_commands_ = true;
  }
  // Queues nothing; it is called to wake the thread, which does the closing.
  queue_out({}, false);
}

void ModulePeer::queue_out(const PeerBytes& wire, bool close_after) {
  {
    std::lock_guard lock(mutex_);
    queue_out_locked(wire, close_after);
  }
  wake();
}

// The caller must hold mutex_. The first close mark wins: with 10 bytes queued it is 10, and
// anything appended later lies beyond it and is never written.
void ModulePeer::queue_out_locked(const PeerBytes& wire, bool close_after) {
  append_bytes(outgoing_, wire.data(), wire.size());
  if (close_after && close_at_ == SIZE_MAX) close_at_ = outgoing_.size();
}

void ModulePeer::wake() {
  char wake = 1;
  ssize_t ignored = write(wake_write_fd_, &wake, 1);
  (void)ignored;
}

// Writes what the pipe takes now; closes it when the close mark is reached.
void ModulePeer::flush_out() {
  std::lock_guard lock(mutex_);
  // Whatever was queued after close_commands() goes out only once the command pipe is closed,
  // so the module's next command meets a closed pipe.
  if (close_commands_ && command_fd_ >= 0) close_fd(command_fd_);
  while (reply_fd_ >= 0) {
    if (close_at_ != SIZE_MAX && close_at_ == 0) {
      close_fd(reply_fd_);
      outgoing_.clear();
      return;
    }
    // Bytes past the mark are held back. With 10 queued and the mark at 10, a write of 4 leaves
    // both at 6; once the mark reaches 0, the next pass closes the pipe.
    std::size_t limit = close_at_ == SIZE_MAX ? outgoing_.size() : close_at_;
    if (limit == 0) return;
    ssize_t put = write(reply_fd_, outgoing_.data(), limit);
    if (put < 0 && errno == EINTR) continue;
    // The pipe is full. The rest stays queued, and serve asks poll to report when there is room.
    if (put < 0 && errno == EAGAIN) return;
    if (put <= 0) {  // the module closed its end
      // Bytes left here would keep serve polling a broken pipe, which reports an error at once
      // every time.
      outgoing_.clear();
      close_at_ = SIZE_MAX;
      return;
    }
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + put);
    if (close_at_ != SIZE_MAX) close_at_ -= static_cast<std::size_t>(put);
  }
}

// Parses every complete command in incoming_, records it and queues its reply.
void ModulePeer::take_commands() {
  for (;;) {
    if (incoming_.size() < COMMAND_HEADER_SIZE) return;
    PeerCommand command;
    std::int32_t length = 0;
    std::memcpy(&command.window, incoming_.data() + COMMAND_WINDOW_OFFSET, sizeof command.window);
    std::memcpy(&command.code, incoming_.data() + COMMAND_CODE_OFFSET, sizeof command.code);
    std::memcpy(&length, incoming_.data() + COMMAND_LENGTH_OFFSET, sizeof length);
    // A negative length is taken as no payload, so the command still gets recorded and answered.
    std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    // Nothing has been consumed yet, so the header is parsed again when more arrives: with length
    // 3, 18 bytes wait and 19 are enough.
    if (incoming_.size() < COMMAND_HEADER_SIZE + size) return;
    command.payload.assign(incoming_.begin() + COMMAND_HEADER_SIZE,
                           incoming_.begin() + static_cast<long>(COMMAND_HEADER_SIZE + size));
    incoming_.erase(incoming_.begin(),
                    incoming_.begin() + static_cast<long>(COMMAND_HEADER_SIZE + size));

    PeerReply reply = PeerReply::empty();
    {
      std::lock_guard lock(mutex_);
      // Creates an empty queue for a code not seen before, which then falls through to the
      // standing reply.
      auto& pending = one_shot_[command.code];
      if (!pending.empty()) {
        reply = pending.front();
        pending.pop_front();
      } else if (auto found = standing_.find(command.code); found != standing_.end()) {
        reply = found->second;
      }
      // The reply is queued before anyone can see the command, so what a test sends after
      // waiting for it comes after the reply.
      commands_.push_back(std::move(command));
      queue_out_locked(reply.wire, reply.close_after);
    }
    // Notified after the lock is released, so a woken waiter can take it straight away.
    arrived_.notify_all();
  }
}

void ModulePeer::serve() {
  // A module that closed its end makes writes fail with EPIPE here instead of raising SIGPIPE,
  // whose handler is module_quit.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // The mask applies to this thread only; the module's own threads still get SIGPIPE.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  bool commands_open = true;
  for (;;) {
    bool want_out;
    {
      std::lock_guard lock(mutex_);
      // An idle pipe is nearly always writable, so asking for POLLOUT with nothing to send would
      // make the loop spin.
      want_out = reply_fd_ >= 0 && !outgoing_.empty();
    }
    // poll ignores negative descriptors, which is how the last two entries are switched off.
    pollfd fds[4] = {{stop_read_fd_, POLLIN, 0},
                     {wake_read_fd_, POLLIN, 0},
                     {commands_open ? command_fd_ : -1, POLLIN, 0},
                     {want_out ? reply_fd_ : -1, POLLOUT, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents) {
      char drain[64];
      // Several wake bytes may have piled up; one pass serves them all, since the state itself is
      // under mutex_.
      while (read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
      std::lock_guard lock(mutex_);
      if (close_commands_ && command_fd_ >= 0) {
        close_fd(command_fd_);
        commands_open = false;
        // fds[2] still describes the descriptor just closed, so its result must not be used in
        // this pass.
        continue;
      }
    }
    if (fds[2].revents) {
      unsigned char buffer[4096];
      ssize_t got = read(command_fd_, buffer, sizeof buffer);
      if (got > 0) {
        append_bytes(incoming_, buffer, static_cast<std::size_t>(got));
        take_commands();
      } else if (got == 0 || errno != EINTR) {
        // At end of input poll would report the pipe again immediately, so it is no longer
        // watched.
        commands_open = false;
      }
    }
    // Replies queued by take_commands go out here in the same pass, without a wake byte.
    flush_out();
  }
}
