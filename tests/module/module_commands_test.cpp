// The command operations, checked on the wire and against scripted replies of an in-process peer.
#include <gtest/gtest.h>

#include <cstring>

#include "support/module/module_commands.h"
#include "tests/support/module_peer.h"

namespace {

// Calls the module command functions against an in-process peer and checks both directions: the
// window, code and payload the peer recorded, and the value a function makes of a scripted reply.
// A peer is started first, and starting already sends the greeting, so a test's own commands begin
// at index 1 of peer.commands(). Replies are scripted before the call that consumes them. The
// field helper copies with memcpy, so a payload needs no alignment, and a read past the end gives
// zero and a failed expectation.
template <typename T>
T field(const PeerBytes& bytes, std::size_t offset) {
  T value{};
  EXPECT_LE(offset + sizeof value, bytes.size());
  // EXPECT_LE only records the failure and carries on, so the bound is tested again to keep memcpy
  // inside the buffer.
  if (offset + sizeof value <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The vector must not be empty, and it must outlive the returned reference; a caller that reads
// several fields keeps it in a local.
const PeerCommand& last(const std::vector<PeerCommand>& commands) { return commands.back(); }

TEST(ModuleCommands, StartGreetsWindowZeroAndKeepsTheWindow) {
  ModulePeer peer;
  const char* config = peer.start(0x1234567, "(a)(b)(c)");
  ASSERT_STREQ(config, "(a)(b)(c)");
  EXPECT_EQ(module_window, 0x1234567u);
  auto sent = peer.commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, CMD_GREETING);
  EXPECT_EQ(sent[0].window, 0u);
  EXPECT_TRUE(sent[0].payload.empty());
}

TEST(ModuleCommands, AppIconPayloadLayout) {
  struct Case {
    const char* label;
    // The expected length is 40 plus the label's length: 32 fixed bytes, the label, then 8 more.
    // For "ab" that is 32 + 2 + 8 = 42.
    std::size_t length;
  } cases[] = {{"ab", 42}, {"", 40}, {"Terminal window", 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ModulePeer peer;
    peer.start(0x99);
    peer.on(CMD_ADD_APP_ICON, PeerReply::window_id(0xabcdef12345));
    std::uint64_t id = module_add_app_icon(0x77, APP_ICON_DEFAULT_POSITION, -5, c.label,
                                           0x1111222233334444, 0x5555, 0xfeed);
    EXPECT_EQ(id, 0xabcdef12345u);
    auto sent = peer.commands();
    const auto& cmd = last(sent);
    EXPECT_EQ(cmd.code, CMD_ADD_APP_ICON);
    EXPECT_EQ(cmd.window, 0x77u);
    // Stops here on a wrong size, because the label checks below index the payload without a
    // bound.
    ASSERT_EQ(cmd.payload.size(), c.length);
    EXPECT_EQ(field<std::int32_t>(cmd.payload, 0), INT32_MIN);
    EXPECT_EQ(field<std::int32_t>(cmd.payload, 4), -5);
    EXPECT_EQ(field<std::uint64_t>(cmd.payload, 8), 0x1111222233334444u);
    EXPECT_EQ(field<std::uint64_t>(cmd.payload, 16), 0x5555u);
    EXPECT_EQ(field<std::uint64_t>(cmd.payload, 24), 0xfeedu);
    std::size_t n = std::strlen(c.label);
    EXPECT_EQ(std::memcmp(cmd.payload.data() + 32, c.label, n), 0);
    EXPECT_EQ(cmd.payload[32 + n], 0);
  }
}

TEST(ModuleCommands, AppIconReplies) {
  PeerBytes sixteen;
  // Gives 0x10 to 0x1f, so first_eight is 0x1716151413121110 on a little-endian machine, and an id
  // taken from the second half would differ.
  for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<unsigned char>(0x10 + i));
  std::uint64_t first_eight = 0;
  std::memcpy(&first_eight, sixteen.data(), 8);
  struct Case {
    const char* name;
    PeerReply reply;
    std::uint64_t id;
  } cases[] = {
      {"eight bytes", PeerReply::window_id(0x400007), 0x400007},
      {"sixteen bytes", PeerReply::bytes(sixteen), first_eight},
      {"four bytes", PeerReply::bytes({1, 2, 3, 4}), 0},
      {"empty", PeerReply::empty(), 0},
      {"failure", PeerReply::failure(), 0},
      {"cut-off body", PeerReply::raw(peer_length_word(8) + PeerBytes{1, 2, 3}).and_close(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModulePeer peer;
    peer.start(1);
    peer.once(CMD_ADD_APP_ICON, c.reply);
    if (std::string(c.name) == "cut-off body") {
      // The body ends with the pipe; the exchange fails and the next read meets the end.
      EXPECT_EQ(module_add_app_icon(1, 0, 0, "x", 0, 0, 0), c.id);
      EXPECT_THROW(module_window_op6(1), ModuleQuitCalled);
    } else {
      EXPECT_EQ(module_add_app_icon(1, 0, 0, "x", 0, 0, 0), c.id);
      // The stream is still in step: the next command gets its own reply.
      peer.once(CMD_OP_9, PeerReply::bytes({9, 9, 9}));
      // op9 returns the byte count of its reply. Bytes left over from the earlier reply would be
      // read as a length word here and spoil the 3.
      EXPECT_EQ(module_window_op9(1), 3);
    }
  }
}

TEST(ModuleCommands, SmallCommandsOnTheWire) {
  ModulePeer peer;
  peer.start(0x500);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = 0x600;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 42;
  peer.once(CMD_MESSAGE, PeerReply::bytes({7}));
  EXPECT_EQ(module_message(0x501, "Failed to load icon"), 1);
  // No window is passed; the command goes to module_window, 0x500, and its payload is the word and
  // the event, 8 + 192 = 200 bytes.
  EXPECT_EQ(module_forward_event(0xdeadbeefcafe, &event), 0);
  EXPECT_EQ(module_window_op6(6), 0);
  EXPECT_EQ(module_window_op9(9), 0);
  EXPECT_EQ(module_window_op10(10), 0);
  peer.once(CMD_OP_11, PeerReply::failure());
  EXPECT_EQ(module_window_op11(11), -1);
  EXPECT_EQ(module_window_op18(18, -1, 2, INT32_MAX), 0);
  module_set_handler(0x0102030405060708, [](XEvent*, std::uint64_t) {});

  auto sent = peer.commands();
  // The greeting and the eight calls above, hence the i + 1 in the loop below.
  ASSERT_EQ(sent.size(), 9u);
  struct Expect {
    std::int32_t code;
    std::uint64_t window;
    // The message text travels without its terminating zero, so 19 is the plain character count.
    std::size_t length;
  } expect[] = {{CMD_MESSAGE, 0x501, 19}, {CMD_FORWARD_EVENT, 0x500, 200},
                {CMD_OP_6, 6, 0},         {CMD_OP_9, 9, 0},
                {CMD_OP_10, 10, 0},       {CMD_OP_11, 11, 0},
                {CMD_OP_18, 18, 12},      {CMD_REGISTER, 0x500, 8}};
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i + 1].code, expect[i].code);
    EXPECT_EQ(sent[i + 1].window, expect[i].window);
    EXPECT_EQ(sent[i + 1].payload.size(), expect[i].length);
  }
  EXPECT_EQ(std::string(sent[1].payload.begin(), sent[1].payload.end()), "Failed to load icon");
  EXPECT_EQ(field<std::uint64_t>(sent[2].payload, 0), 0xdeadbeefcafeu);
  EXPECT_EQ(std::memcmp(sent[2].payload.data() + 8, &event, 192), 0);
  EXPECT_EQ(field<std::int32_t>(sent[7].payload, 0), -1);
  EXPECT_EQ(field<std::int32_t>(sent[7].payload, 4), 2);
  EXPECT_EQ(field<std::int32_t>(sent[7].payload, 8), INT32_MAX);
  EXPECT_EQ(field<std::uint64_t>(sent[8].payload, 0), 0x0102030405060708u);
}

TEST(ModuleCommands, IconDirReplies) {
  struct Case {
    const char* name;
    PeerReply reply;
    const char* text;  // none: no directory
  } cases[] = {
      {"with zero", PeerReply::text("/usr/icons"), "/usr/icons"},
      {"without zero", PeerReply::bytes({'/', 'i', 'c'}), "/ic"},
      {"empty", PeerReply::empty(), nullptr},
      {"failure", PeerReply::failure(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModulePeer peer;
    peer.start(0x42);
    peer.on(CMD_QUERY_ICON_DIR, c.reply);
    auto dir = module_icon_dir();
    if (c.text) {
      ASSERT_TRUE(dir);
      // For the reply without a zero, module_icon_dir has to supply the terminator, or this
      // comparison would run past the three bytes.
      EXPECT_STREQ(dir.get(), c.text);
    } else {
      EXPECT_FALSE(dir);
    }
    EXPECT_EQ(last(peer.commands()).code, CMD_QUERY_ICON_DIR);
    EXPECT_EQ(last(peer.commands()).window, 0u);
  }
}

TEST(ModuleCommands, IconPalette) {
  ModulePeer peer;
  peer.start(0x42);
  PeerBytes twenty(20);
  std::uint64_t a = 0x00ff00, b = 0x123456789;
  std::memcpy(twenty.data(), &a, 8);
  std::memcpy(twenty.data() + 8, &b, 8);
  // Replies scripted for one code are used up in order: 20 bytes, then empty, then failure.
  peer.once(CMD_QUERY_ICON_PALETTE, PeerReply::bytes(twenty));
  peer.once(CMD_QUERY_ICON_PALETTE, PeerReply::empty());
  peer.once(CMD_QUERY_ICON_PALETTE, PeerReply::failure());

  ModuleReply reply;
  ASSERT_EQ(module_icon_palette(0x43, reply), 20);
  ASSERT_TRUE(reply);
  EXPECT_EQ(field<std::uint64_t>(PeerBytes(reply.get(), reply.get() + 20), 0), a);
  EXPECT_EQ(field<std::uint64_t>(PeerBytes(reply.get(), reply.get() + 20), 8), b);
  // The same holder is passed again while it still holds 20 bytes; an empty reply has to clear it,
  // so that no stale palette is left.
  EXPECT_EQ(module_icon_palette(0x43, reply), 0);
  EXPECT_FALSE(reply);
  EXPECT_EQ(module_icon_palette(0x43, reply), -1);
  EXPECT_FALSE(reply);
  EXPECT_EQ(last(peer.commands()).window, 0x43u);
}

}  // namespace
