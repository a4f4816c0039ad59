/*
 * Runs a module as a child process joined by two pipes and moves bytes over them without blocking
 * or interpreting them. link_start fills the ModuleLink, link_read appends to incoming, link_flush
 * drains outgoing from the front, and link_close ends both directions without waiting for the
 * child.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/wmhost/wmhost_link.h"

namespace {

// The -1 keeps a second call from closing a descriptor number reused since.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// True means only that the fork worked: when the exec fails, the child exits with 127 and the
// command pipe ends.
bool link_start(ModuleLink& link, const std::string& module, unsigned long window,
                const std::optional<std::string>& config, std::string& error) {
  int to_module[2];
  int from_module[2];
  if (pipe2(to_module, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(from_module, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(to_module[0]);
    close(to_module[1]);
    return false;
  }
  std::string read_arg = std::to_string(to_module[0]);
  std::string write_arg = std::to_string(from_module[1]);
  char window_arg[32];
  std::snprintf(window_arg, sizeof window_arg, "0x%lx", window);
  std::vector<char*> argv{const_cast<char*>(module.c_str()), read_arg.data(), write_arg.data(),
                          window_arg};
  if (config) argv.push_back(const_cast<char*>(config->c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot fork: ") + std::strerror(errno);
    for (int fd : {to_module[0], to_module[1], from_module[0], from_module[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // Only the module's own two ends survive the exec; wmhost ignores SIGPIPE, the module not.
    signal(SIGPIPE, SIG_DFL);
    fcntl(to_module[0], F_SETFD, 0);
    fcntl(from_module[1], F_SETFD, 0);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "wmhost: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  // If wmhost kept this write end of the command pipe, link_read would not see its end when the
  // module exits.
  close(to_module[0]);
  close(from_module[1]);
  link.pid = pid;
  link.reply_fd = to_module[1];
  link.command_fd = from_module[0];
  fcntl(link.reply_fd, F_SETFL, fcntl(link.reply_fd, F_GETFL) | O_NONBLOCK);
  fcntl(link.command_fd, F_SETFL, fcntl(link.command_fd, F_GETFL) | O_NONBLOCK);
  return true;
}

// Bytes gathered before a false return stay in incoming until link_close clears them.
bool link_read(ModuleLink& link) {
  for (;;) {
    unsigned char buffer[65536];
    ssize_t got = read(link.command_fd, buffer, sizeof buffer);
    if (got > 0) {
      link.incoming.insert(link.incoming.end(), buffer, buffer + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void link_flush(ModuleLink& link) {
  while (link.reply_fd >= 0 && !link.outgoing.empty()) {
    ssize_t put = write(link.reply_fd, link.outgoing.data(), link.outgoing.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) return;
    // Only the reply side is given up: command_fd stays open, so commands already sent can still
    // be read.
    if (put <= 0) {  // the module has closed its end
      link.outgoing.clear();
      close_fd(link.reply_fd);
      return;
    }
    // A write may be partial: of 10 bytes queued with 4 taken, the other 6 stay in order.
    link.outgoing.erase(link.outgoing.begin(), link.outgoing.begin() + put);
  }
}

void link_close(ModuleLink& link) {
  close_fd(link.reply_fd);
  close_fd(link.command_fd);
  link.outgoing.clear();
  link.incoming.clear();
}
