#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/wmhost/wmhost_control.h"

namespace {

constexpr std::size_t LINE_LIMIT = 4096;

}  // namespace

bool control_open(ControlPipe& control, const std::string& path, std::string& error) {
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  // Only a FIFO blocks until a line comes: a regular file or a device would be read, or would
  // report an end, on every turn of the loop. It is checked before opening (opening a device
  // can do something) and again on what was opened.
  struct stat before {};
  if (stat(path.c_str(), &before) == 0 && !S_ISFIFO(before.st_mode)) {
    error = path + " is not a FIFO";
    return false;
  }
  // Read and write: wmhost holds a writer itself, so the FIFO never reports an end when the
  // writers of the moment go away.
  control.fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (control.fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat opened {};
  if (fstat(control.fd, &opened) != 0 || !S_ISFIFO(opened.st_mode)) {
    close(control.fd);
    control.fd = -1;
    error = path + " is not a FIFO";
    return false;
  }
  return true;
}

std::vector<std::string> control_read_lines(ControlPipe& control) {
  std::vector<std::string> lines;
  for (;;) {
    char buffer[1024];
    ssize_t got = read(control.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    control.pending.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t start = 0;
  for (std::size_t end; (end = control.pending.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(control.pending.substr(start, end - start));
  }
  control.pending.erase(0, start);
  // An endless line is dropped rather than kept growing.
  if (control.pending.size() > LINE_LIMIT) control.pending.clear();
  return lines;
}
