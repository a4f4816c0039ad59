// Framing of what the window manager sends: event records around replies, unsolicited data, and
// the end of input, against an in-process peer.
#include <gtest/gtest.h>

#include <cstring>

#include "support/module/module_commands.h"
#include "tests/support/module_peer.h"

namespace {

// Feeds hand-built byte streams to the module's reader and checks which events reach the handler
// and what result the waiting command gets. The stream is a run of 4-byte length words, some
// followed by a body; an event record is announced by the complement of its length. Records met
// while a command waits for its reply are queued, and reach the handler through
// module_dispatch_queued or module_event_loop. The handlers append to the shared vector seen,
// which has to be cleared before a test or case counts its events.
struct Seen {
  std::uint64_t word;
  XEvent event;
};
std::vector<Seen> seen;

void record_event(XEvent* event, std::uint64_t word) { seen.push_back({word, *event}); }

XEvent client_message(Window window, long tag) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.format = 32;
  event.xclient.data.l[0] = tag;
  return event;
}

// An event record announced with `length` body bytes, the body a recognisable byte pattern.
PeerBytes sized_record(long length) {
  PeerBytes body(static_cast<std::size_t>(length));
  // Neighbouring bytes differ by 7 (1, 8, 15, 22 and so on, modulo 256), so a body read at a wrong
  // offset shows up.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 1);
  // For 200 the word is ~200 = -201, for 1 it is -2.
  return peer_length_word(static_cast<std::int32_t>(~length)) + body;
}

// Gives a test an empty seen and a peer started on window 0x300. Installing the handler is left to
// the test, because one of them needs an event to arrive before that.
class ModuleEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    peer.start(0x300);
  }
  void install_handler() {
    module_set_handler(0, record_event);
    ASSERT_EQ(peer.commands().back().code, CMD_REGISTER);
  }
  ModulePeer peer;
};

TEST_F(ModuleEvents, EventsBeforeAReplyAreQueuedInOrder) {
  install_handler();
  peer.once(CMD_OP_6, PeerReply::raw(peer_event_record(11, client_message(0xa, 1)) +
                                     peer_event_record(22, client_message(0xb, 2)) +
                                     PeerReply::bytes({5, 4, 3, 2, 1}).wire));
  ModuleReply reply;
  ASSERT_EQ(module_exchange(7, CMD_OP_6, {}, reply), 5);
  EXPECT_EQ(std::memcmp(reply.get(), "\5\4\3\2\1", 5), 0);
  EXPECT_TRUE(seen.empty()) << "events wait in the queue until dispatched";
  module_dispatch_queued();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].word, 11u);
  EXPECT_EQ(seen[0].event.xclient.window, 0xau);
  EXPECT_EQ(seen[1].word, 22u);
  EXPECT_EQ(seen[1].event.xclient.data.l[0], 2);
  module_dispatch_queued();
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ModuleEvents, EventBeforeAHandlerIsDropped) {
  peer.once(CMD_OP_9, PeerReply::raw(peer_event_record(1, client_message(1, 1)) +
                                     PeerReply::bytes({9}).wire));
  EXPECT_EQ(module_window_op9(1), 1);
  install_handler();
  module_dispatch_queued();
  EXPECT_TRUE(seen.empty());
}

TEST_F(ModuleEvents, RecordSizesOtherThan200) {
  struct Case {
    // Records are fitted to 200 bytes: longer ones lose their tail, shorter ones are filled with
    // zeros. With length 5 the word holds the bytes 1, 8, 15, 22, 29 and three zeros, and the
    // event is all zero.
    long length;
  } cases[] = {{200}, {201}, {1000}, {100000}, {5}, {1}};
  install_handler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    seen.clear();
    PeerBytes record = sized_record(c.length);
    peer.once(CMD_OP_10, PeerReply::raw(record + PeerReply::bytes({1, 2}).wire));
    ASSERT_EQ(module_window_op10(1), 2) << "the whole record is read; the reply follows it";
    module_dispatch_queued();
    ASSERT_EQ(seen.size(), 1u);
    unsigned char got[EVENT_RECORD_SIZE];
    std::memcpy(got, &seen[0].word, 8);
    std::memcpy(got + 8, &seen[0].event, 192);
    for (std::size_t i = 0; i < EVENT_RECORD_SIZE; ++i) {
      unsigned char want = i < static_cast<std::size_t>(c.length) ? record[4 + i] : 0;
      ASSERT_EQ(got[i], want) << "byte " << i;
    }
  }
}

TEST_F(ModuleEvents, LoopSkipsUnsolicitedDataAndIgnoredWords) {
  install_handler();
  // Outside an exchange a positive length is skipped with its body, while 0 and -1 carry none.
  // Were the 70000 bytes miscounted, the 0xee filler would be taken for length words and event 6
  // lost.
  peer.send(peer_length_word(7) + PeerBytes{1, 2, 3, 4, 5, 6, 7} + peer_length_word(0) +
            peer_length_word(-1) + peer_event_record(5, client_message(0x55, 5)) +
            peer_length_word(70000) + PeerBytes(70000, 0xee) +
            peer_event_record(6, client_message(0x66, 6)));
  peer.close_replies();
  // The end of input between messages ends the module through module_quit.
  EXPECT_THROW(module_event_loop(), ModuleQuitCalled);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event.xclient.window, 0x55u);
  EXPECT_EQ(seen[1].event.xclient.window, 0x66u);
  EXPECT_EQ(module_read_descriptor(), -1);
}

TEST(ModuleEventsEnd, InputEndingInsideAMessageEndsTheLoop) {
  struct Case {
    const char* name;
    PeerBytes tail;
  } cases[] = {
      {"inside a length word", PeerBytes{0x37, 0xff}},
      {"inside an event record", peer_length_word(EVENT_RECORD_WORD) + PeerBytes(120, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModulePeer own;
    own.start(1);
    seen.clear();
    module_set_handler(0, record_event);
    // The whole event ahead of the tail must still be delivered and the cut piece must not, so one
    // entry is expected.
    own.send(peer_event_record(1, client_message(1, 1)) + c.tail);
    own.close_replies();
    module_event_loop();  // returns instead of quitting
    EXPECT_EQ(seen.size(), 1u);
  }
}

TEST_F(ModuleEvents, HandlerCommandsQueueBehindTheCurrentEvents) {
  // The first event's handler sends a command whose reply brings a third event along.
  module_set_handler(0, [](XEvent* event, std::uint64_t word) {
    seen.push_back({word, *event});
    // Only word 1 sends a command; event 3 is queued behind event 2, which came earlier in the
    // stream.
    if (word == 1) module_window_op11(event->xclient.window);
  });
  peer.once(CMD_OP_11,
            PeerReply::raw(peer_event_record(3, client_message(3, 3)) + PeerReply::empty().wire)
                .and_close());
  peer.send(peer_event_record(1, client_message(1, 1)) +
            peer_event_record(2, client_message(2, 2)));
  EXPECT_THROW(module_event_loop(), ModuleQuitCalled);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].word, 1u);
  EXPECT_EQ(seen[1].word, 2u);
  EXPECT_EQ(seen[2].word, 3u);
}

TEST_F(ModuleEvents, OversizedReplyIsDroppedAndTheStreamStaysInStep) {
  std::int32_t huge = static_cast<std::int32_t>(MODULE_REPLY_LIMIT + 1);
  // The body is sent in full, since staying in step means reading past all of it.
  peer.once(CMD_OP_6, PeerReply::raw(peer_length_word(huge) +
                                     PeerBytes(static_cast<std::size_t>(huge), 0x5a)));
  ModuleReply reply;
  EXPECT_EQ(module_exchange(1, CMD_OP_6, {}, reply), -1);
  EXPECT_FALSE(reply);
  peer.once(CMD_OP_9, PeerReply::bytes({4, 4}));
  EXPECT_EQ(module_window_op9(1), 2);
}

}  // namespace
