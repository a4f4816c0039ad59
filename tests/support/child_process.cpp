/*
 * Runs programs as real child processes whose output goes to temporary files, so a child cannot
 * stall on a pipe that nobody reads. Both run_program and ChildProcess open the files, fork, and
 * let exec_child prepare and replace the child while the parent closes its copies of the
 * descriptors. The parent then polls through wait_until, turns the status into a result with
 * decode_status and reads the files back. A process may be signalled only until it has been
 * reaped, which ChildProcess tracks in reaped_.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

#ifndef ORVEX_BUILD_DIR
// Without a definition from the build, program paths are relative to the current directory.
#define ORVEX_BUILD_DIR "."
#endif

namespace {

// mkstemp creates the file and overwrites the X characters in place, so it needs a writable,
// zero-terminated buffer. The file stays behind empty; callers reopen it by name and unlink it.
std::string temp_name(const char* tag) {
  std::string pattern = std::string("/tmp/orvex-") + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return buf.data();
}

// In the child, after fork: set up the environment and descriptors, then exec.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProgramOptions& options,
                             int in_fd, int out_fd, int err_fd, const std::vector<int>& keep_fds) {
  // Removal comes first, so a name given in both lists ends up set.
  for (const auto& name : options.unset_env) unsetenv(name.c_str());
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  // _exit skips the exit handlers and stdio buffers inherited from the test process, which must
  // not run or be flushed twice. Status 126 means the directory failed, 127 that execv did.
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Close everything else except the descriptors the test hands over.
  long max_fd = sysconf(_SC_OPEN_MAX);
  // sysconf gives -1 when there is no fixed limit, and a very high limit would make the loop below
  // slow.
  if (max_fd < 0 || max_fd > 4096) max_fd = 4096;
  for (int fd = 3; fd < max_fd; ++fd) {
    bool keep = false;
    for (int k : keep_fds) keep = keep || k == fd;
    if (keep) {
      int flags = fcntl(fd, F_GETFD);
      // A kept descriptor marked close-on-exec would otherwise vanish at execv.
      if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    } else {
      close(fd);
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, so argv[0] must be a path. It returns only on failure.
  execv(args[0], args.data());
  _exit(127);
}

// Only the matching field changes: exit code 3 gives exit_status 3 and signal 0, while a kill by
// SIGKILL leaves exit_status at -1 and sets signal to 9.
ProgramResult decode_status(int status) {
  ProgramResult r;
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// Polls wait4 until the child ends or the deadline passes; `usage`, when given, gets what the
// child used (with the processes it waited for).
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status,
                rusage* usage = nullptr) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return poll_until(
      [&] {
        const pid_t r = wait4(pid, status, WNOHANG, usage);
        // wait4 gives 0 while the child runs, which keeps the polling going. An error other than
        // EINTR ends it, since repeating the call would not help.
        return r == pid || (r < 0 && errno != EINTR);
      },
      std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  std::string in_path = temp_name("in");
  std::string out_path = temp_name("out");
  std::string err_path = temp_name("err");
  int in_fd = open(in_path.c_str(), O_RDWR | O_TRUNC);
  if (!options.input.empty()) {
    if (write(in_fd, options.input.data(), options.input.size()) !=
        static_cast<ssize_t>(options.input.size()))
      throw std::runtime_error("cannot write child input");
  }
  // The child shares this file offset; without the rewind it would start reading after the input
  // and see end of file at once.
  lseek(in_fd, 0, SEEK_SET);
  int out_fd = open(out_path.c_str(), O_WRONLY | O_TRUNC);
  int err_fd = open(err_path.c_str(), O_WRONLY | O_TRUNC);
  pid_t pid = fork();
  if (pid == 0) exec_child(argv, options, in_fd, out_fd, err_fd, {});
  close(in_fd);
  close(out_fd);
  close(err_fd);
  ProgramResult result;
  int status = 0;
  rusage usage{};
  if (!wait_until(pid, std::chrono::steady_clock::now() + options.timeout, &status, &usage)) {
    kill(pid, SIGKILL);
    // Blocks until the killed child is reaped, so no zombie stays behind and usage is filled.
    wait4(pid, &status, 0, &usage);
    result = decode_status(status);
    result.timed_out = true;
  } else {
    result = decode_status(status);
  }
  // Set after both branches, because assigning decode_status's result replaces the whole struct.
  result.peak_kb = usage.ru_maxrss;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<int>& keep_fds,
                           const ProgramOptions& options)
    : out_path_(temp_name("out")), err_path_(temp_name("err")) {
  // The child's standard input is at end of file from the start.
  int in_fd = open("/dev/null", O_RDONLY);
  int out_fd = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
  int err_fd = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
  pid_ = fork();
  if (pid_ == 0) exec_child(argv, options, in_fd, out_fd, err_fd, keep_fds);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be killed or waited for
  // again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

// A result can be collected once: after that, as after a timeout, the answer is none. peak_kb
// stays 0 here because no usage is requested.
std::optional<ProgramResult> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (reaped_) return std::nullopt;
  int status = 0;
  if (!wait_until(pid_, std::chrono::steady_clock::now() + timeout, &status)) return std::nullopt;
  reaped_ = true;
  ProgramResult r = decode_status(status);
  r.out = out();
  r.err = err();
  return r;
}

ProgramResult ChildProcess::finish(std::chrono::milliseconds timeout) {
  if (auto result = wait(timeout)) return *result;
  send_signal(SIGKILL);
  // SIGKILL takes effect asynchronously, so the child still gets time to end and be reaped.
  ProgramResult killed = wait(std::chrono::seconds(10)).value_or(ProgramResult{});
  killed.timed_out = true;
  return killed;
}

void ChildProcess::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// The file is read afresh on each call, so a running child's output so far can be inspected.
std::string ChildProcess::out() const { return read_file(out_path_); }
std::string ChildProcess::err() const { return read_file(err_path_); }

std::string build_path(const std::string& relative) {
  return std::string(ORVEX_BUILD_DIR) + "/" + relative;
}
