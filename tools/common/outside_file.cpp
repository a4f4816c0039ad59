#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/common/outside_file.h"

int outside_file_open(const char* path, int& error) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat about {};
  const bool examined = fstat(fd, &about) == 0;
  if (!examined || !S_ISREG(about.st_mode)) {
    error = !examined ? errno : S_ISDIR(about.st_mode) ? EISDIR : OUTSIDE_FILE_NOT_REGULAR;
    close(fd);
    return -1;
  }
  // Reading a regular file never waits for a writer; the flag is dropped so that reads are the
  // ordinary blocking ones whatever the system makes of it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

std::FILE* outside_file_stream(const char* path, int& error) {
  const int fd = outside_file_open(path, error);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    error = errno;
    close(fd);
  }
  return stream;
}

int outside_file_read(const char* path, std::size_t max_bytes, std::string& text) {
  int error = 0;
  const int fd = outside_file_open(path, error);
  if (fd < 0) return error;
  struct stat about {};
  if (fstat(fd, &about) != 0) error = errno;
  if (error == 0 && static_cast<std::uintmax_t>(about.st_size) > max_bytes) {
    error = OUTSIDE_FILE_TOO_LARGE;
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  // Room for what fstat said and one byte more, so that a file that grew meanwhile shows; it
  // grows further only while the file does, up to one byte past the cap.
  text.resize(static_cast<std::size_t>(about.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > max_bytes) break;
      text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (error == 0 && got > max_bytes) error = OUTSIDE_FILE_TOO_LARGE;
  text.resize(error == 0 ? got : 0);
  return error;
}

std::string outside_file_message(int error) {
  if (error == OUTSIDE_FILE_NOT_REGULAR) return "not a regular file";
  if (error == OUTSIDE_FILE_TOO_LARGE) return "too large";
  return std::strerror(error);
}
