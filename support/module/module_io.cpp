// Reading and writing the pipes: whole counts, EINTR retried, end of input ends the module.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "support/module/module_state.h"

namespace {

// One logical read of n bytes; quit_when_empty: end the module when the pipe is closed before
// any byte of it arrived.
long read_full_from(unsigned char* buffer, long n, bool quit_when_empty) {
  if (n <= 0) return 0;
  long done = 0;
  while (done < n) {
    ssize_t got =
        read(module_connection.read_fd, buffer + done, static_cast<std::size_t>(n - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) {
      // End of input before the first byte can end the process; after a part has arrived, the
      // short count is returned instead.
      if (done == 0 && quit_when_empty) module_quit(0);
      return done;
    }
    done += got;
  }
  return n;
}

constexpr long DISCARD_CHUNK = 4096;

}  // namespace

long module_read_full(void* buffer, long n) {
  return read_full_from(static_cast<unsigned char*>(buffer), n, true);
}

bool module_grow_receive_buffer(long n) {
  // The capacity is capped at 65536, so true does not mean that all n bytes fit; module_read_body
  // deals with the rest.
  long wanted = std::min(n + 1, static_cast<long>(MODULE_RECEIVE_LIMIT));
  if (module_connection.receive_capacity >= wanted) return true;
  auto* bigger = new (std::nothrow) unsigned char[static_cast<std::size_t>(wanted)];
  if (!bigger) return false;
  // The old buffer goes only once the new one exists, and its contents are not carried over.
  module_connection.receive.reset(bigger);
  module_connection.receive_capacity = static_cast<int>(wanted);
  return true;
}

// Keeps the first bytes that fit the receive buffer and reads the rest into scratch, so the next
// read starts at a length word. With n 100000 and a capacity of 65536, the other 34464 bytes go in
// nine chunks.
long module_read_body(long n) {
  if (n <= 0) return 0;
  long keep = std::min(n, static_cast<long>(module_connection.receive_capacity));
  long done = read_full_from(module_connection.receive.get(), keep, true);
  if (done < keep) return done;
  unsigned char scratch[DISCARD_CHUNK];
  while (done < n) {
    long chunk = std::min(n - done, DISCARD_CHUNK);
    long got = read_full_from(scratch, chunk, done == 0);
    if (got < 0) return -1;
    done += got;
    if (got < chunk) break;
  }
  return done;
}

// Gives n, a smaller count or -1, so callers compare the result with n to detect failure.
long module_write_full(const void* buffer, long n) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  long done = 0;
  while (done < n) {
    ssize_t put =
        write(module_connection.write_fd, bytes + done, static_cast<std::size_t>(n - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}
