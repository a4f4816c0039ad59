#pragma once
// The process's one connection record and the reading steps shared by the connection and event
// code. Internal to support/module.

#include <cstdint>
#include <memory>

#include "support/module/module_connection.h"
#include "support/module/module_test_hooks.h"

struct ModuleConnection {
  int read_fd = -1;
  int write_fd = -1;
  ModuleReply greeting;
  EventCallback handler = nullptr;
  QueuedEvent* queue_head = nullptr;
  QueuedEvent* queue_tail = nullptr;
  // Reused for every event record and block of unsolicited data; only grows.
  std::unique_ptr<unsigned char[]> receive;
  int receive_capacity = 0;
  ModuleQuitAction quit_action = nullptr;
};

extern ModuleConnection module_connection;

// Reads n bytes. Returns n, the bytes read before the window manager closed the pipe, or -1 on
// a read error; when the pipe is closed before any byte of this call arrives, module_quit.
long module_read_full(void* buffer, long n);
// Reads an n-byte body as one module_read_full, keeping its first bytes (as many as the receive
// buffer holds) in the receive buffer and discarding the rest.
long module_read_body(long n);
// Grows the receive buffer for an n-byte body; false when the memory cannot be had.
bool module_grow_receive_buffer(long n);
// Writes all n bytes; returns how many went out, or -1 on a write error.
long module_write_full(const void* buffer, long n);

// Reads an n-byte event record into the queue. 1 when read (queued or dropped), -1 when not.
int module_read_event(long n);
// One message outside an exchange: -1 when reading fails, else 0 or 1.
int module_read_step();
