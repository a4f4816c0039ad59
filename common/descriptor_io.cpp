/*
 * Both loops hand the kernel what is left of the buffer, step past the part it took and retry
 * after a signal. Any other error returns at once, so part of the data may already be out.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/descriptor_io.h"

int descriptor_write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A return of 0 sets no errno; without a code of its own the loop could spin forever.
    if (written == 0) return EIO;
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int socket_send_all(int socket, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(socket, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno;
    if (sent == 0) return EPIPE;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return 0;
}
