#pragma once
// Whole writes to a descriptor, going on after an interrupted or partial write.

#include <cstddef>

// Writes all of the bytes with write(2); 0, or the errno of the write that failed.
int descriptor_write_all(int fd, const void* data, std::size_t size);

// Sends all of the bytes over a socket without raising SIGPIPE when the peer has gone; 0, or
// the errno of the send that failed (EPIPE for a peer that takes nothing more).
int socket_send_all(int socket, const void* data, std::size_t size);
