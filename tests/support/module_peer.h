#pragma once
// An in-process window-manager side for tests of code that talks to the window manager through
// support/module. It owns two real pipes and a thread that reads every command the module side
// sends (header and payload), records it, and answers it from a script.
//
// It reads the commands and writes the replies with its own few lines rather than with
// support/module's wm_codec, on purpose: the module library's tests then check the library
// against an independent reading of the wire format, not against a second use of one codec that
// could share its mistakes.
//
//   ModulePeer peer;                                   // greeting answered with one byte
//   peer.on(CMD_QUERY_ICON_DIR, PeerReply::text(dir.path().string()));
//   peer.on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels({black, white}));
//   peer.start();                                      // module_start in this process
//   IconHandle icon(icon_load_default(3));             // talks to the peer
//   (support/icons/icon_default.h) auto sent = peer.commands();                       // {greeting,
//   icon dir query, ...}
//
// Replies are found per command code: first the one-shot replies given by `once` (in order),
// then the standing reply given by `on`; a code with neither gets an empty reply (length word
// 0), except CMD_GREETING, which gets a one-byte reply. `PeerReply::raw` puts any bytes on the
// pipe, for instance event records ahead of the reply (`peer_event_record`) or a cut-off body.
//
// While a peer lives, module_quit does not end the test process: at end of input it throws
// ModuleQuitCalled (so a test can expect it); as a signal handler it reports and ends the
// process with status 3. The destructor resets the library's connection (module_reset) and
// closes the pipes. Only one peer may live at a time.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/module/module_protocol.h"

// Xlib's event union (XEvent), declared here so that this header brings in none of Xlib's
// macros (its None clashes with gtest when Xlib comes first).
union _XEvent;

using PeerBytes = std::vector<unsigned char>;

// What module_quit throws while a peer lives.
struct ModuleQuitCalled {};

struct PeerCommand {
  std::uint64_t window = 0;
  std::int32_t code = 0;
  PeerBytes payload;
};

// The exact bytes the peer writes in answer to one command.
struct PeerReply {
  PeerBytes wire;
  bool close_after = false;  // close the reply pipe once the bytes are out

  // The same reply, then the end of input.
  PeerReply and_close() const { return {wire, true}; }

  static PeerReply bytes(const PeerBytes& body);                      // length word, then the body
  static PeerReply text(std::string_view text);                       // the text with its zero byte
  static PeerReply pixels(const std::vector<std::uint64_t>& values);  // 8 host-order bytes each
  static PeerReply window_id(std::uint64_t id);                       // an app-icon reply
  static PeerReply empty();                                           // length word 0
  static PeerReply failure();                                         // length word -1
  static PeerReply raw(const PeerBytes& wire);                        // written as given
};

// A length word on its own, and a whole event record (word -201, event word, 192-byte event).
PeerBytes peer_length_word(std::int32_t word);
PeerBytes peer_event_record(std::uint64_t event_word, const _XEvent& event);
PeerBytes operator+(PeerBytes a, const PeerBytes& b);

class ModulePeer {
 public:
  ModulePeer();
  ~ModulePeer();
  ModulePeer(const ModulePeer&) = delete;
  ModulePeer& operator=(const ModulePeer&) = delete;

  // The standing reply for a code, and one-shot replies used first, in order.
  void on(std::int32_t code, const PeerReply& reply);
  void once(std::int32_t code, const PeerReply& reply);

  // The module's argument vector: program name, read descriptor, write descriptor, and the
  // window and configuration text when given.
  std::vector<std::string> arguments(const std::optional<std::string>& window = {},
                                     const std::optional<std::string>& config = {}) const;
  // module_start with arguments(window as "0x..", config); returns what module_start returns.
  const char* start(std::uint64_t window = 0, const char* config = nullptr);

  // Every command received so far, in order.
  std::vector<PeerCommand> commands() const;
  // Waits until at least n commands have arrived; false after the timeout.
  bool wait_for_commands(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Queues bytes for the module outside any reply (events, unsolicited data). Everything the
  // peer writes goes out from its thread in the order queued, so no call here blocks.
  void send(const PeerBytes& wire);
  // Closes the peer's end of the reply pipe once what is queued is out: the module then sees
  // the end of input.
  void close_replies();
  // Closes the peer's end of the command pipe: the module's next write raises SIGPIPE.
  void close_commands();

  int module_read_fd() const { return module_read_fd_; }
  int module_write_fd() const { return module_write_fd_; }

 private:
  void serve();
  void take_commands();
  void queue_out(const PeerBytes& wire, bool close_after);
  void queue_out_locked(const PeerBytes& wire, bool close_after);
  void wake();
  void flush_out();

  int module_read_fd_ = -1;  // the module's ends
  int module_write_fd_ = -1;
  ino_t module_read_inode_ = 0;  // their pipes, to know them again at the end
  ino_t module_write_inode_ = 0;
  int reply_fd_ = -1;  // the peer's ends
  int command_fd_ = -1;
  int stop_read_fd_ = -1;
  int stop_write_fd_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  PeerBytes incoming_;               // command bytes not yet parsed (thread only)
  PeerBytes outgoing_;               // bytes to write, under mutex_
  std::size_t close_at_ = SIZE_MAX;  // close the reply pipe when outgoing_ is this short
  bool close_commands_ = false;      // under mutex_; done by the thread
  std::vector<PeerCommand> commands_;
  std::map<std::int32_t, PeerReply> standing_;
  std::map<std::int32_t, std::deque<PeerReply>> one_shot_;
  std::vector<std::string> argv_text_;  // what start() handed to module_start
  std::vector<char*> argv_;
  std::thread thread_;
};
