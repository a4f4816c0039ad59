// The connection record in static storage, and the test hooks that reset it.
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "common/program_name.h"
#include "support/module/module_state.h"

ModuleConnection module_connection;
std::uint64_t module_window = 0;

void module_set_quit_action(ModuleQuitAction action) { module_connection.quit_action = action; }

void module_attach(int read_fd, int write_fd, std::uint64_t window) {
  module_connection.read_fd = read_fd;
  module_connection.write_fd = write_fd;
  module_window = window;
}

void module_reset() {
  // A closed descriptor is set back to -1, so a second reset closes nothing; otherwise it could
  // close a number the process has since reused.
  if (module_connection.read_fd >= 0) close(module_connection.read_fd);
  if (module_connection.write_fd >= 0) close(module_connection.write_fd);
  module_connection.read_fd = -1;
  module_connection.write_fd = -1;
  program_name = "";
  module_connection.greeting.reset();
  module_connection.handler = nullptr;
  // The head moves on before its node is deleted, because next lives inside that node. An empty
  // queue skips the loop.
  while (QueuedEvent* head = module_connection.queue_head) {
    module_connection.queue_head = head->next;
    delete head;
  }
  // The loop moves only the head, so the tail still points at a deleted node until here.
  module_connection.queue_tail = nullptr;
  module_connection.receive.reset();
  module_connection.receive_capacity = 0;
  module_window = 0;
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}
