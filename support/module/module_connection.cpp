// Start-up, the command exchange and the way out.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/program_name.h"
#include "support/module/module_state.h"

namespace {

[[noreturn]] void fail_connection() {
  std::fprintf(stderr, "%s: cannot establish connection to orvex\n", program_name);
  std::exit(1);
}

long to_number(const char* text) { return std::strtol(text, nullptr, 0); }

// A descriptor argument: a whole number as strtol reads it in base 0, with nothing left over,
// that names an open descriptor; -1 for anything else. Text that is no number must not be taken
// as descriptor 0.
int to_descriptor(const char* text) {
  if (!text || *text == '\0') return -1;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return -1;
  if (value < 0 || value > std::numeric_limits<int>::max()) return -1;
  const int fd = static_cast<int>(value);
  return fcntl(fd, F_GETFD) < 0 ? -1 : fd;
}

}  // namespace

const char* module_start(int argc, char** argv) {
  if (argc <= 0) fail_connection();
  program_name = argv[0] ? argv[0] : "";
  if (argc < 3) fail_connection();
  module_connection.read_fd = to_descriptor(argv[1]);
  module_connection.write_fd = to_descriptor(argv[2]);
  if (module_connection.read_fd < 0 || module_connection.write_fd < 0) fail_connection();
  signal(SIGHUP, module_quit);
  signal(SIGPIPE, module_quit);
  module_window = argc == 3 ? 0 : static_cast<std::uint64_t>(to_number(argv[3]));
  if (module_exchange(0, CMD_GREETING, {}, module_connection.greeting) <= 0) fail_connection();
  return argc >= 5 ? argv[4] : nullptr;
}

int module_exchange(std::uint64_t window, std::int32_t code, std::span<const unsigned char> payload,
                    ModuleReply& reply) {
  reply.reset();
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return -1;
  CommandHeader header{window, code, static_cast<std::int32_t>(payload.size())};
  unsigned char wire[COMMAND_HEADER_SIZE];
  std::memcpy(wire + COMMAND_WINDOW_OFFSET, &header.window, sizeof header.window);
  std::memcpy(wire + COMMAND_CODE_OFFSET, &header.code, sizeof header.code);
  std::memcpy(wire + COMMAND_LENGTH_OFFSET, &header.length, sizeof header.length);
  if (module_write_full(wire, sizeof wire) < static_cast<long>(sizeof wire)) return -1;
  if (header.length > 0 && module_write_full(payload.data(), header.length) < header.length)
    return -1;

  std::int32_t word = 0;
  if (module_read_full(&word, sizeof word) < static_cast<long>(sizeof word)) return -1;
  while (word < REPLY_FAILED) {
    // Events may come before the reply; they are queued and the command goes on waiting.
    module_read_event(~static_cast<long>(word));
    if (module_read_full(&word, sizeof word) < static_cast<long>(sizeof word)) return -1;
  }
  if (word == REPLY_EMPTY || word == REPLY_FAILED) return word;

  unsigned char* body = nullptr;
  if (static_cast<std::size_t>(word) <= MODULE_REPLY_LIMIT) {
    body = new (std::nothrow) unsigned char[static_cast<std::size_t>(word)];
  }
  if (!body) {
    // No room for the reply: it is read and dropped so the stream stays in step.
    module_grow_receive_buffer(word);
    module_read_body(word);
    return -1;
  }
  reply.reset(body);
  if (module_read_full(body, word) < word) return -1;
  return word;
}

int module_command(std::uint64_t window, std::int32_t code,
                   std::span<const unsigned char> payload) {
  ModuleReply reply;
  return module_exchange(window, code, payload, reply);
}

int module_command_empty(std::uint64_t window, std::int32_t code) {
  return module_command(window, code, {});
}

int module_read_descriptor() { return module_connection.read_fd; }
int module_write_descriptor() { return module_connection.write_fd; }

void module_quit(int signal_number) {
  // Only what is safe in a signal handler: close the two descriptors and end.
  if (module_connection.read_fd >= 0) close(module_connection.read_fd);
  if (module_connection.write_fd >= 0) close(module_connection.write_fd);
  module_connection.read_fd = -1;
  module_connection.write_fd = -1;
  if (module_connection.quit_action) module_connection.quit_action(signal_number);
  _exit(0);
}
