// The module connection in a real child process: argument vectors, connection failures and every
// way the process ends.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "support/module/module_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/module_peer.h"

namespace {

using namespace std::chrono_literals;

// Runs the probe as a child process on the peer's pipes and judges it by exit status, standard
// output, standard error and the commands the peer received. Replies that matter are scripted
// before the child starts, because the probe greets as soon as it runs. Tests that step in later
// first wait for two commands, the greeting and the registration, and then send bytes, close a
// pipe or raise a signal. Each child is collected through finish, whose time limit turns a hang
// into a failed expectation.
std::string probe_path() { return build_path("tests/module/module_probe"); }

// Starts the probe on the peer's pipes with the arguments after the two descriptors.
std::unique_ptr<ChildProcess> start_probe(const ModulePeer& peer,
                                          const std::vector<std::string>& rest) {
  // The numbers mean something only if the same descriptors are open in the child, so both are
  // also handed to ChildProcess in its second argument.
  std::vector<std::string> argv{probe_path(), std::to_string(peer.module_read_fd()),
                                std::to_string(peer.module_write_fd())};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return std::make_unique<ChildProcess>(
      argv, std::vector<int>{peer.module_read_fd(), peer.module_write_fd()});
}

ProgramResult finish(ChildProcess& child) {
  ProgramResult result = child.finish(20s);
  EXPECT_FALSE(result.timed_out) << "the module did not end";
  return result;
}

// The probe's event line: word, type, window and an FNV-1a hash of the 200 record bytes.
std::string event_line(std::uint64_t word, const XEvent& event) {
  PeerBytes record = peer_event_record(word, event);
  std::uint32_t hash = 2166136261u;
  // Starts at 4 to leave out the length word, which the probe never sees; the remaining 200 bytes
  // are the ones it hashes.
  for (std::size_t i = 4; i < record.size(); ++i) hash = (hash ^ record[i]) * 16777619u;
  // The longest line is 89 characters, with a 20-digit word, an 11-character type and a 16-digit
  // window, so nothing is cut off.
  char line[128];
  std::snprintf(line, sizeof line, "event word=%llu type=%d window=0x%lx hash=%08x\n",
                static_cast<unsigned long long>(word), event.type, event.xany.window, hash);
  return line;
}

XEvent client_message(Window window) {
  XEvent event;
  // The hash covers the whole event, so the bytes no field sets need a known value too.
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  return event;
}

TEST(ModuleProcess, ArgumentVectors) {
  struct Case {
    std::vector<std::string> rest;
    // The window is read as hex, octal or decimal: "0x2a", "052" (5 * 8 + 2) and "42" all give 42.
    // Text that is no number gives 0 and the module still starts.
    const char* started;
    std::vector<std::int32_t> codes;  // what the peer receives
    std::uint64_t window;             // the target of the last one
  } cases[] = {
      {{}, "started window=0x0 config=none\n", {CMD_GREETING, CMD_REGISTER}, 0},
      {{"0x2a"}, "started window=0x2a config=none\n", {CMD_GREETING, CMD_REGISTER}, 42},
      {{"052", "op6"}, "started window=0x2a config=op6\n", {CMD_GREETING, CMD_OP_6}, 42},
      {{"42", "op6 op6", "ignored"},
       "started window=0x2a config=op6 op6\n",
       {CMD_GREETING, CMD_OP_6, CMD_OP_6},
       42},
      {{"junk", "op6"}, "started window=0x0 config=op6\n", {CMD_GREETING, CMD_OP_6}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    ModulePeer peer;
    // Without a configuration text the probe runs "handler loop" and would wait for input forever;
    // closing after the registration lets it end.
    peer.on(CMD_REGISTER, PeerReply::empty().and_close());
    auto child = start_probe(peer, c.rest);
    ProgramResult result = finish(*child);
    EXPECT_EQ(result.exit_status, 0);
    // rfind with position 0 matches only at the start, so this is a prefix test; what follows
    // depends on the script.
    EXPECT_EQ(result.out.rfind(c.started, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
    auto sent = peer.commands();
    ASSERT_EQ(sent.size(), c.codes.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].code, c.codes[i]);
    EXPECT_EQ(sent[0].window, 0u) << "the greeting goes to window 0";
    EXPECT_TRUE(sent[0].payload.empty());
    EXPECT_EQ(sent.back().window, c.window);
  }
}

TEST(ModuleProcess, DescriptorsInHexAndOctal) {
  // "0x10" is descriptor 16 and "010" descriptor 8; the shell puts the pipes there.
  ModulePeer peer;
  peer.on(CMD_OP_6, PeerReply::bytes({1, 2, 3}));
  std::string script = "exec \"$0\" 0x10 010 0x7 op6 16<&" + std::to_string(peer.module_read_fd()) +
                       " 8>&" + std::to_string(peer.module_write_fd());
  // The probe path arrives as $0, and exec replaces the shell, so the status is the probe's own.
  // Bash is named because a plain sh need not accept the two-digit descriptor 16 in a redirection.
  ChildProcess child({"/bin/bash", "-c", script, probe_path()},
                     {peer.module_read_fd(), peer.module_write_fd()});
  ProgramResult result = finish(child);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // The 3 is the length of the op6 reply, so commands left through descriptor 8 and replies came
  // in through 16.
  EXPECT_EQ(result.out, "started window=0x7 config=op6\nop6=3\ndone\n");
  auto sent = peer.commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].window, 7u);
}

TEST(ModuleProcess, ConnectionFailures) {
  struct Case {
    const char* name;
    bool three_arguments;
    PeerReply greeting;
    // Input that ends before the first reply byte is an orderly quit with status 0. Once the reply
    // has begun, as with one byte of an announced four, the end is a failure with status 1.
    int status;
    bool message;
  } cases[] = {
      {"two arguments", false, PeerReply::bytes({1}), 1, true},
      {"empty greeting reply", true, PeerReply::empty(), 1, true},
      {"failed greeting", true, PeerReply::failure(), 1, true},
      {"greeting cut off", true, PeerReply::raw(peer_length_word(4) + PeerBytes{1}).and_close(), 1,
       true},
      {"closed without a reply", true, PeerReply::raw({}).and_close(), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModulePeer peer;
    peer.on(CMD_GREETING, c.greeting);
    std::unique_ptr<ChildProcess> child;
    // The two arguments count the program name, so this child gets the read descriptor and no
    // write descriptor.
    if (c.three_arguments) {
      child = start_probe(peer, {});
    } else {
      child = std::make_unique<ChildProcess>(
          std::vector<std::string>{probe_path(), std::to_string(peer.module_read_fd())},
          std::vector<int>{peer.module_read_fd()});
    }
    ProgramResult result = finish(*child);
    EXPECT_EQ(result.exit_status, c.status);
    // The probe prints its first line only after module_start returns, so empty output shows that
    // it did not return.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              c.message ? probe_path() + ": cannot establish connection to orvex\n" : "");
  }
}

TEST(ModuleProcess, DescriptorsThatAreNoWholeNumberOrNotOpenFailTheConnection) {
  // R and W stand for the peer's two descriptors.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "def"},      {"R", "def"}, {"abc", "W"}, {"Rx", "W"},
      {"R", "W "},         {"", "W"},    {"R", ""},    {"-1", "W"},
      {"R", "0x"},         {"99", "W"},  {"R", "98"},  {"99999999999999999999", "W"},
      {"4294967299", "W"},
  };
  for (const auto& [read_arg, write_arg] : cases) {
    SCOPED_TRACE("\"" + read_arg + "\" \"" + write_arg + "\"");
    ModulePeer peer;
    // Puts the real numbers in place of the letters: with read descriptor 5, "Rx" becomes "5x".
    // Texts without R or W pass unchanged, among them 4294967299, which is 2^32 + 3 and would turn
    // into descriptor 3 if cut to 32 bits.
    auto fill = [&](std::string text) {
      for (auto [name, fd] :
           {std::pair{'R', peer.module_read_fd()}, std::pair{'W', peer.module_write_fd()}}) {
        const auto at = text.find(name);
        if (at != std::string::npos) text.replace(at, 1, std::to_string(fd));
      }
      return text;
    };
    // The window argument is a good one, so the failure can only come from the descriptors.
    ChildProcess child({probe_path(), fill(read_arg), fill(write_arg), "0x7"},
                       {peer.module_read_fd(), peer.module_write_fd()});
    ProgramResult result = finish(child);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, probe_path() + ": cannot establish connection to orvex\n");
  }
}

TEST(ModuleProcess, WaysTheModuleEnds) {
  XEvent event = client_message(0x77);
  PeerBytes one_event = peer_event_record(9, event);
  struct Case {
    const char* name;
    const char* script;
    PeerBytes after_register;     // sent once CMD_REGISTER has been answered, then the pipe closes
    std::string out_after_start;  // what the probe prints after its start line
  } cases[] = {
      // The end of input between messages quits at once: the loop does not return.
      {"closed between messages", "handler loop", one_event, event_line(9, event)},
      {"closed inside a length word", "handler loop", one_event + PeerBytes{0xff, 0xff},
       event_line(9, event) + "loop returned\ndone\n"},
      {"closed inside an event record", "handler loop",
       one_event + peer_length_word(EVENT_RECORD_WORD) + PeerBytes(100, 3),
       event_line(9, event) + "loop returned\ndone\n"},
      // The exchange fails; the next one writes its command and quits on the empty read.
      {"closed inside a reply", "handler op6 op6", peer_length_word(8) + PeerBytes{1, 2, 3},
       "op6=-1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModulePeer peer;
    peer.on(CMD_REGISTER, PeerReply::empty());
    // An op6 gets no bytes of its own; the probe stays in the exchange until after_register
    // supplies the cut-off reply.
    peer.on(CMD_OP_6, PeerReply::raw({}));
    auto child = start_probe(peer, {"5", c.script});
    // Bytes sent earlier could be taken for the answer to the greeting or the registration.
    ASSERT_TRUE(peer.wait_for_commands(2));
    peer.send(c.after_register);
    peer.close_replies();
    ProgramResult result = finish(*child);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    std::string started = std::string("started window=0x5 config=") + c.script + "\n";
    // Has to stop the case on a mismatch, since substr throws when the output is shorter than the
    // start line.
    ASSERT_EQ(result.out.rfind(started, 0), 0u) << result.out;
    // The status is 0 whether the module quits or the loop returns, so only the presence of "loop
    // returned" and "done" tells the two apart.
    EXPECT_EQ(result.out.substr(started.size()), c.out_after_start);
  }
}

TEST(ModuleProcess, SignalsEndTheModuleWithStatusZero) {
  {
    SCOPED_TRACE("SIGHUP while waiting in the loop");
    ModulePeer peer;
    auto child = start_probe(peer, {"5", "handler loop"});
    // The start line is printed unbuffered before the registration is sent, so it is already out
    // when the signal arrives.
    ASSERT_TRUE(peer.wait_for_commands(2));
    child->send_signal(SIGHUP);
    ProgramResult result = finish(*child);
    // No ending signal together with status 0 means the process exited by itself instead of being
    // killed.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "started window=0x5 config=handler loop\n");
  }
  {
    SCOPED_TRACE("SIGPIPE on a command to a closed pipe");
    ModulePeer peer;
    peer.on(CMD_REGISTER, PeerReply::raw({}));
    auto child = start_probe(peer, {"5", "handler op6"});
    ASSERT_TRUE(peer.wait_for_commands(2));
    // The probe is still held in its unanswered registration here. Closing first and answering
    // second makes sure that op6 writes to a pipe without a reader; the other way round it could
    // get its command out in time.
    peer.close_commands();
    peer.send(peer_length_word(REPLY_EMPTY));
    ProgramResult result = finish(*child);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "started window=0x5 config=handler op6\n");
  }
}

}  // namespace
