#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/descriptor_io.h"
#include "tools/common/program_file.h"
#include "tools/picture_icons/picture_decoder.h"
#include "tools/picture_icons/picture_decoder_child.h"
#include "tools/picture_icons/picture_decoder_protocol.h"
#include "tools/picture_icons/picture_png.h"

extern char** environ;

namespace {

// One string shared by all threads without a lock, which is why it has to be settled before
// threads start.
std::string& decoder_path() {
  static std::string path = PICTURE_DECODER_INSTALLED;
  return path;
}

// One decoder process and our end of its socket.
class DecoderProcess {
 public:
  DecoderProcess() = default;
  DecoderProcess(const DecoderProcess&) = delete;
  DecoderProcess& operator=(const DecoderProcess&) = delete;
  // A decoder still there when the tool ends has nothing left to do: it is ended rather than
  // waited for, so that one which fails to exit cannot hold the tool. The sanitizer trees wait:
  // their decoder checks for leaks as it exits, and a kill then leaves a stray line on the
  // tool's standard error.
#ifdef ORVEX_SANITIZED
  ~DecoderProcess() { stop(false); }
#else
  ~DecoderProcess() { stop(true); }
#endif

  bool running() const { return socket_ >= 0; }
  int socket() const { return socket_; }
  std::uint64_t memory() const { return memory_; }

  // With a memory limit of `memory` bytes. 0, or the errno of what failed.
  int start(std::uint64_t memory) {
    if (pid_ > 0) reap();  // one let go earlier
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // Nothing a library prints can reach the tool's output (an icon file on standard output).
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string& path = decoder_path();
    std::string limit = std::to_string(memory);
    char* const argv[] = {const_cast<char*>(path.c_str()), limit.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
      close(ends[0]);
      return failed;
    }
    pid_ = pid;
    socket_ = ends[0];
    memory_ = memory;
    return 0;
  }

  // A child of this process, forked without exec, that decodes the PNG picture_png_takes took
  // and replies as a decoder does, then exits. 0, or the errno of what failed.
  int fork_png(std::span<const std::uint8_t> bytes, const PictureRequest& request) {
    if (pid_ > 0) reap();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      // Nothing a library prints can reach the tool's output.
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) dup2(null, 1);
      // Nothing of the tool's runs in the child: no exception unwinds into the tool's frames,
      // no buffered output is written and no exit handler runs.
      const PictureResult no_memory =
          picture_decoder_out_of_memory(picture_decoder_memory(request.size));
      try {
        picture_decoder_limit(picture_decoder_memory(request.size));
        RgbaPicture picture;
        picture_decoder_cpu_limit(PICTURE_DECODER_CPU_SECONDS);
        PictureResult result = picture_png_decode(bytes, request, picture);
        picture_decoder_cpu_limit(0);
        _exit(picture_decoder_reply(ends[1], result, picture) ? 0 : 1);
      } catch (const std::bad_alloc&) {
        _exit(picture_decoder_reply(ends[1], no_memory, {}) ? 0 : 1);
      } catch (...) {
        _exit(1);
      }
    }
    const int error = errno;
    close(ends[1]);
    if (pid < 0) {
      close(ends[0]);
      return error;
    }
    pid_ = pid;
    socket_ = ends[0];
    memory_ = 0;
    return 0;
  }

  // Closing the socket ends an idle decoder, which exits on its own while we go on; it is reaped
  // by the next start or stop.
  void let_go() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }

  // Closing the socket ends an idle decoder; one still at work is killed.
  void stop(bool kill_it = false) {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      if (kill_it) kill(pid_, SIGKILL);
      reap();
    }
  }

  // The wait status of the ended decoder (-1 when unknown); the decoder is gone afterwards.
  int reap() {
    int status = -1;
    if (pid_ > 0) {
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int socket_ = -1;
  std::uint64_t memory_ = 0;
};

// The decoders, shared by the tool's threads: at most picture_decoders(size) at once for
// pictures of a box of `size`, so that their memory together stays within
// PICTURE_DECODERS_MEMORY however many threads bake. A thread takes an idle one (one already
// started first), else waits for one; a decoder is started on the first picture it gets and
// kept for the next.
class DecoderPool {
 public:
  DecoderProcess& take(int size) {
    const auto allowed = static_cast<std::size_t>(picture_decoders(size));
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      DecoderProcess* chosen = nullptr;
      for (std::size_t k = 0; k < allowed && k < slots_.size(); ++k) {
        Slot& slot = slots_[k];
        if (slot.busy) continue;
        if (chosen == nullptr || (slot.process.running() && !chosen->running())) {
          chosen = &slot.process;
        }
      }
      if (chosen != nullptr) {
        slot_of(*chosen).busy = true;
        return *chosen;
      }
      freed_.wait(hold);
    }
  }

  // Every idle decoder let go (DecoderProcess::let_go).
  void let_go_idle() {
    const std::lock_guard<std::mutex> hold(lock_);
    for (Slot& slot : slots_) {
      if (!slot.busy) slot.process.let_go();
    }
  }

  void give_back(DecoderProcess& process) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      slot_of(process).busy = false;
    }
    freed_.notify_one();
  }

 private:
  struct Slot {
    DecoderProcess process;
    bool busy = false;
  };
  Slot& slot_of(DecoderProcess& process) {
    for (Slot& slot : slots_) {
      if (&slot.process == &process) return slot;
    }
    std::abort();
  }

  std::mutex lock_;
  std::condition_variable freed_;
  std::array<Slot, PICTURE_DECODERS> slots_;
};

DecoderPool& decoder_pool() {
  static DecoderPool pool;
  return pool;
}

// A decoder of the pool for as long as one picture takes.
class DecoderLease {
 public:
  explicit DecoderLease(int size) : process_(decoder_pool().take(size)) {}
  ~DecoderLease() { decoder_pool().give_back(process_); }
  DecoderLease(const DecoderLease&) = delete;
  DecoderLease& operator=(const DecoderLease&) = delete;
  DecoderProcess& process() { return process_; }

 private:
  DecoderProcess& process_;
};

enum class Received { ok, ended, timed_out };

// The deadline is a fixed point in time, so interruptions and a slow trickle of bytes do not
// extend it. A size of 0, as for an empty reason, succeeds at once.
Received receive_all(int socket, void* data, std::size_t size,
                     std::chrono::steady_clock::time_point deadline) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    // Rounds down to whole milliseconds, so a remainder of 0.4 ms already counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Received::timed_out;
    pollfd wait{socket, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Received::ended;
    if (ready == 0) return Received::timed_out;
    const ssize_t got = recv(socket, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Received::ended;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return Received::ok;
}

// Why the decoder ended while it had a picture.
PictureResult ended(int status) {
  if (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGPROF) {
    return {PictureStatus::too_slow, 0,
            "picture takes more than " + std::to_string(PICTURE_DECODER_CPU_SECONDS) +
                " s of CPU time to decode"};
  }
  if (status >= 0 && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    const std::string named =
        " (" + (name != nullptr ? std::string(name) : "signal " + std::to_string(signal)) + ")";
    // Signals that only come from outside (a user, the system's out-of-memory killer; none of
    // the decoder's own limits sends them) say nothing about the picture.
    if (signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP ||
        signal == SIGQUIT) {
      return {PictureStatus::undecodable, 0, "the picture decoder was killed" + named};
    }
    return {PictureStatus::undecodable, 0, "the picture library failed on this picture" + named};
  }
  if (status >= 0 && WIFEXITED(status)) {
    return {PictureStatus::undecodable, 0,
            "the picture decoder ended with status " + std::to_string(WEXITSTATUS(status))};
  }
  return {PictureStatus::undecodable, 0, "the picture decoder ended"};
}

// Relies on too_slow being the highest status value; one added after it would be taken for
// nonsense.
bool valid_status(std::uint32_t status) {
  return status <= static_cast<std::uint32_t>(PictureStatus::too_slow);
}

// A decoder's reply to one picture, or why there was none.
struct DecoderAnswer {
  PictureResult result;
  bool replied = false;  // the decoder answered with the result (it did not end, stall or babble)
};

DecoderAnswer receive_reply(DecoderProcess& decoder, const PictureRequest& request,
                            RgbaPicture& out) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(PICTURE_DECODER_WAIT_SECONDS);
  PictureDecoderReply reply{};
  Received received = receive_all(decoder.socket(), &reply, sizeof reply, deadline);
  if (received == Received::ok &&
      (reply.magic != PICTURE_DECODER_MAGIC || !valid_status(reply.status) ||
       reply.reason_length > PICTURE_DECODER_MAX_REASON)) {
    decoder.stop(true);
    return {{PictureStatus::undecodable, 0, "the picture decoder answered nonsense"}};
  }
  std::string reason(received == Received::ok ? reply.reason_length : 0, '\0');
  if (received == Received::ok) {
    received = receive_all(decoder.socket(), reason.data(), reason.size(), deadline);
  }
  const auto status = static_cast<PictureStatus>(reply.status);
  if (received == Received::ok && status == PictureStatus::ok) {
    // A picture always fits the box it was asked for.
    if (reply.width < 1 || reply.height < 1 || reply.width > request.size ||
        reply.height > request.size) {
      decoder.stop(true);
      return {{PictureStatus::undecodable, 0, "the picture decoder answered nonsense"}};
    }
    out.width = reply.width;
    out.height = reply.height;
    out.rgba.resize(static_cast<std::size_t>(reply.width) * static_cast<std::size_t>(reply.height) *
                    4);
    received = receive_all(decoder.socket(), out.rgba.data(), out.rgba.size(), deadline);
  }
  if (received == Received::timed_out) {
    decoder.stop(true);
    return {{PictureStatus::too_slow, 0,
             "the picture decoder gave no answer in " +
                 std::to_string(PICTURE_DECODER_WAIT_SECONDS) + " s"}};
  }
  if (received == Received::ended) return {ended(decoder.reap())};
  return {{status, reply.error, reason}, true};
}

// The child forked for this process's picture (picture_decoder_begin_unthreaded): one at a
// time, the process having no other thread.
DecoderProcess& png_child() {
  static DecoderProcess child;
  return child;
}

}  // namespace

void picture_decoder_find_beside(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return;
  std::string beside = file.substr(0, slash + 1) + PICTURE_DECODER_RELATIVE;
  if (access(beside.c_str(), X_OK) == 0) decoder_path() = std::move(beside);
}

void picture_decoder_find() { picture_decoder_find_beside(program_file()); }

const std::string& picture_decoder_path() { return decoder_path(); }

void picture_decoder_start(int size) {
  DecoderLease lease(size);
  DecoderProcess& decoder = lease.process();
  const std::uint64_t memory = picture_decoder_memory(size);
  if (decoder.running() && decoder.memory() != memory) decoder.stop();
  if (!decoder.running()) decoder.start(memory);
}

void picture_decoder_let_go() { decoder_pool().let_go_idle(); }

PictureResult picture_decoder_decode(std::span<const std::uint8_t> bytes,
                                     const PictureRequest& request, RgbaPicture& out) {
  const PictureDecoderRequest header{PICTURE_DECODER_MAGIC, request.size,
                                     request.size_given ? 1u : 0u, 0, bytes.size()};
  DecoderLease lease(request.size);
  DecoderProcess& decoder = lease.process();
  const std::uint64_t memory = picture_decoder_memory(request.size);
  if (decoder.running() && decoder.memory() != memory) decoder.stop();
  // A decoder kept from an earlier picture may have been ended since: one fresh start.
  for (int attempt = 0;; ++attempt) {
    if (!decoder.running()) {
      if (const int error = decoder.start(memory); error != 0) {
        return {PictureStatus::undecodable, 0,
                "cannot start the picture decoder " + decoder_path() + ": " + std::strerror(error)};
      }
    }
    if (socket_send_all(decoder.socket(), &header, sizeof header) == 0 &&
        socket_send_all(decoder.socket(), bytes.data(), bytes.size()) == 0) {
      break;
    }
    const int status = decoder.reap();
    if (attempt > 0) return ended(status);
  }

  return receive_reply(decoder, request, out).result;
}

void picture_decoder_begin_unthreaded(std::span<const std::uint8_t> bytes,
                                      const PictureRequest& request) {
  DecoderProcess& child = png_child();
  child.stop(true);
  // A failed fork leaves the picture to the decoder program.
  if (picture_png_takes(read_picture_header(bytes), request) &&
      child.fork_png(bytes, request) == 0) {
    return;
  }
  picture_decoder_start(request.size);
}

PictureResult picture_decoder_finish_unthreaded(std::span<const std::uint8_t> bytes,
                                                const PictureRequest& request, RgbaPicture& out) {
  DecoderProcess& child = png_child();
  if (child.running()) {
    DecoderAnswer answer = receive_reply(child, request, out);
    // The child exits once it has replied; it is not waited for beyond that.
    child.stop(true);
    // A crash, a limit or a stall is the picture's, as in the decoder program; a PNG libpng
    // refused goes to the picture library, whose reason is the one reported.
    if (!answer.replied || answer.result.status == PictureStatus::ok) return answer.result;
    out = {};
  }
  return picture_decoder_decode(bytes, request, out);
}
