#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tests/support/capture_stderr.h"

std::string capture_stderr(const std::function<void()>& run) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stderr);
  const int saved = dup(2);
  if (saved < 0 || dup2(fds[1], 2) < 0) throw std::runtime_error("cannot redirect stderr");
  close(fds[1]);
  // Read while the code runs, so that a long message cannot fill the pipe and block it.
  std::string captured;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      captured.append(buffer, static_cast<std::size_t>(n));
    }
  });
  run();
  std::fflush(stderr);
  dup2(saved, 2);  // closes the pipe's last write end: the reader sees the end
  close(saved);
  reader.join();
  close(fds[0]);
  return captured;
}
