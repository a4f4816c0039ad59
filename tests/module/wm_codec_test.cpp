// The window manager's end of the pipe protocol: commands taken off a byte stream as they
// arrive, the app-icon and event-record payloads, and the bytes of replies and event records.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/module/wm_codec.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the object's own bytes, so the width is sizeof T and the byte order is the host's. A
// plain int adds 4 bytes; a 64-bit field needs an argument or a template argument of that width.
template <typename T>
void put(Bytes& out, T value) {
  const auto* b = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), b, b + sizeof value);
}

// Writes length as given, without checking it against payload, so a case can announce more than it
// supplies: length 3 with "ab" gives 8 + 4 + 4 header bytes and 2 more, 18 in all.
Bytes command_bytes(std::uint64_t window, std::int32_t code, std::int32_t length,
                    const std::string& payload) {
  Bytes out;
  put(out, window);
  put(out, code);
  put(out, length);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(WmCodec, TakesCommandsAsTheirBytesArrive) {
  struct Case {
    const char* name;
    Bytes incoming;
    CommandTake taken;
    std::size_t left;  // bytes still in incoming afterwards
  } cases[] = {
      {"nothing yet", {}, CommandTake::need_more, 0},
      {"15 bytes of a header", Bytes(15, 0), CommandTake::need_more, 15},
      {"header without its payload", command_bytes(1, 14, 3, "ab"), CommandTake::need_more, 18},
      {"whole command and the start of the next", command_bytes(1, 14, 3, "abcxy"),
       CommandTake::command, 2},
      {"negative length", command_bytes(1, 14, -1, ""), CommandTake::broken, 16},
      {"length above the limit",
       command_bytes(1, 14, static_cast<std::int32_t>(WM_PAYLOAD_LIMIT + 1), ""),
       CommandTake::broken, 16},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivedCommand command;
    EXPECT_EQ(wm_take_command(c.incoming, command), c.taken);
    // An incomplete or broken command must stay in the buffer whole. A taken one is removed
    // exactly: of 16 + 5 bytes, 19 go and the 2 of "xy" remain.
    EXPECT_EQ(c.incoming.size(), c.left);
    if (c.taken == CommandTake::command) {
      EXPECT_EQ(command.window, 1u);
      EXPECT_EQ(command.code, 14);
      EXPECT_EQ(std::string(command.payload.begin(), command.payload.end()), "abc");
      EXPECT_EQ(std::string(c.incoming.begin(), c.incoming.end()), "xy");
    }
  }
}

// The limit is inclusive: this length is accepted, while one byte more counts as broken in the
// cases above.
TEST(WmCodec, TakesAPayloadAsLongAsTheLimit) {
  Bytes incoming = command_bytes(7, 12, static_cast<std::int32_t>(WM_PAYLOAD_LIMIT), "");
  // Growing the vector keeps the header already in it and fills only the payload.
  incoming.resize(COMMAND_HEADER_SIZE + WM_PAYLOAD_LIMIT, 'p');
  ReceivedCommand command;
  ASSERT_EQ(wm_take_command(incoming, command), CommandTake::command);
  EXPECT_EQ(command.payload.size(), WM_PAYLOAD_LIMIT);
  EXPECT_TRUE(incoming.empty());
}

// The fixed fields take 4 + 4 + 8 + 8 + 8 = 32 bytes and the label follows. Eight label bytes thus
// make a payload of 40, which is decoded below, and seven make 39, which is refused.
Bytes app_icon_payload(const std::string& name_and_padding) {
  Bytes out;
  put<std::int32_t>(out, -5);
  put<std::int32_t>(out, INT32_MIN);
  put<std::uint64_t>(out, 0x1122334455667788u);
  put<std::uint64_t>(out, 0x99aabbccddeeff00u);
  put<std::uint64_t>(out, 0x0102030405060708u);
  out.insert(out.end(), name_and_padding.begin(), name_and_padding.end());
  return out;
}

TEST(WmCodec, DecodesTheAppIconPayload) {
  using namespace std::string_literals;
  // The s suffix on the labels keeps what follows an embedded zero; as a plain C string,
  // "\0PPPPPPP" would convert to an empty std::string.
  struct Case {
    const char* name;
    Bytes payload;
    bool decoded;
    std::string label;
  } cases[] = {
      {"label ab and padding", app_icon_payload("ab\0PPPPPPP"s), true, "ab"},
      {"empty label", app_icon_payload("\0PPPPPPP"s), true, ""},
      {"no zero byte: the label runs to the end", app_icon_payload("abcdefghij"), true,
       "abcdefghij"},
      {"39 bytes", app_icon_payload("\0PPPPPP"s), false, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppIconRequest request;
    // A marker value: it must survive a refused payload, and the empty-label case must replace it.
    request.label = "untouched";
    EXPECT_EQ(wm_decode_app_icon(c.payload, request), c.decoded);
    EXPECT_EQ(request.label, c.label);
    if (!c.decoded) continue;
    EXPECT_EQ(request.pos_x, -5);
    EXPECT_EQ(request.pos_y, INT32_MIN);
    EXPECT_EQ(request.pixmap, 0x1122334455667788u);
    EXPECT_EQ(request.select_pixmap, 0x99aabbccddeeff00u);
    EXPECT_EQ(request.extra, 0x0102030405060708u);
  }
}

TEST(WmCodec, EventRecordsBothWays) {
  // Zeroed as a whole, because the memcmp below compares the entire union, including bytes that
  // the client message fields do not set.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = 0x400007;
  event.xclient.message_type = 99;
  Bytes wire;
  wm_put_event(wire, 0xfeedu, event);
  // The leading word is not counted in EVENT_RECORD_SIZE, hence the extra 4.
  ASSERT_EQ(wire.size(), 4 + EVENT_RECORD_SIZE);
  std::int32_t word;
  std::memcpy(&word, wire.data(), 4);
  EXPECT_EQ(word, -201);

  // The body of a record is what a forwarded event carries as its payload.
  Bytes payload(wire.begin() + 4, wire.end());
  std::uint64_t event_word = 0;
  XEvent back{};
  ASSERT_TRUE(wm_decode_event_record(payload, event_word, back));
  EXPECT_EQ(event_word, 0xfeedu);
  EXPECT_EQ(std::memcmp(&back, &event, sizeof event), 0);
  // One byte short of a full record must be refused.
  payload.pop_back();
  EXPECT_FALSE(wm_decode_event_record(payload, event_word, back));
}

TEST(WmCodec, RepliesAreALengthWordAndTheBody) {
  Bytes wire;
  // The three replies are put into one buffer to show that each appends after the last. Only the
  // first has a body, so the total is 7 + 4 + 4 = 15 bytes.
  wm_put_reply(wire, 3, "dir", 3);
  wm_put_reply(wire, REPLY_FAILED);
  wm_put_reply(wire, REPLY_EMPTY);
  Bytes expected;
  put<std::int32_t>(expected, 3);
  expected.insert(expected.end(), {'d', 'i', 'r'});
  put<std::int32_t>(expected, -1);
  put<std::int32_t>(expected, 0);
  EXPECT_EQ(wire, expected);
}

}  // namespace
