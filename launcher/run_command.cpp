#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/run_command.h"

namespace {

// The command starts as the shell starts a background command: standard input is /dev/null, and
// SIGINT and SIGQUIT are ignored. Descriptors 1 and 2 that the launcher does not hold as ordinary
// descriptors (closed ones, and its own pipes and connection, which are closed on exec) become
// /dev/null too, so that the command never starts with one of them closed and then opens
// something else in its place.
void prepare_background() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (fd > 0 && flags >= 0 && !(flags & FD_CLOEXEC)) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || null_fd == fd) continue;
    dup2(null_fd, fd);
    close(null_fd);
  }
}

}  // namespace

void run_command(const char* command) {
  // The shell runs the text as a script of its own, in a grandchild that nobody waits for: a
  // command ending in "&", ";" or a comment runs as written, and none holds up the launcher.
  // "--" ends the shell's options, so that a command beginning with "-" or "+" is a command.
  // The child in between ends at once and is reaped here, so no process is left unreaped.
  const pid_t child = fork();
  // A command that cannot be started is not reported.
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      prepare_background();
      execl("/bin/sh", "sh", "-c", "--", command, static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}
