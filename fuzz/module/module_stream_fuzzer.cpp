// Arbitrary byte streams from the window manager's side into the module's reading code: a few
// exchanges (commands of the catalogue), then the event loop until the stream ends. The first
// byte picks the path; the rest is what arrives on the read pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/module/module_commands.h"
#include "support/module/module_test_hooks.h"

namespace {

struct StreamEnded {};

// At the end of input the library quits; here that unwinds back to the entry point instead.
void quit_to_entry(int) { throw StreamEnded{}; }

bool nested_commands = false;

void on_event(XEvent* event, std::uint64_t word) {
  // A handler that talks back, as real ones may: its exchange reads from the same stream.
  if (nested_commands && (word & 1)) module_window_op6(event->xany.window);
}

void run_exchanges(unsigned choice) {
  switch (choice % 5) {
    case 0: {
      ModuleReply reply;
      module_exchange(1, CMD_OP_9, {}, reply);
      break;
    }
    case 1:
      module_icon_dir();
      break;
    case 2: {
      ModuleReply reply;
      module_icon_palette(2, reply);
      break;
    }
    case 3:
      module_add_app_icon(3, APP_ICON_DEFAULT_POSITION, APP_ICON_DEFAULT_POSITION, "label", 4, 5,
                          0);
      break;
    default:
      module_message(4, "text");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The whole stream goes into the pipe before the module reads, so it must fit the pipe.
  constexpr std::size_t LIMIT = 60000;
  if (size < 1 || size > LIMIT) return 0;
  unsigned options = data[0];
  int fds[2];
  if (pipe(fds) != 0) return 0;
  int sink = open("/dev/null", O_WRONLY);
  if (sink < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::size_t done = 1;
  while (done < size) {
    ssize_t put = write(fds[1], data + done, size - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  close(fds[1]);

  module_set_quit_action(quit_to_entry);
  module_attach(fds[0], sink, 0x100);
  nested_commands = options & 0x10;
  try {
    if (options & 0x08) module_set_handler(0, on_event);
    for (unsigned i = 0; i < (options & 0x07); ++i) run_exchanges(options >> 5 ^ i);
    module_dispatch_queued();
    if (!(options & 0x08)) module_set_handler(0, on_event);
    module_event_loop();
  } catch (const StreamEnded&) {
  }
  module_reset();
  return 0;
}
