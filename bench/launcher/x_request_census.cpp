/*
 * Relays X11 connections from a loopback TCP port to the local server's Unix socket and counts
 * requests, replies and errors by kind as they pass. An acceptor thread pairs each client with a
 * server connection and starts two pump threads, one for each direction. A pump cuts its bytes
 * into protocol units, hands them to client_unit or server_unit, and forwards the bytes unchanged.
 * Replies and errors find their request through the 16-bit sequence number, in tables that the two
 * pumps of a connection share. One mutex guards the counts, those tables and the extension names.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/launcher/x_request_census.h"
#include "common/descriptor_io.h"

namespace {

// The core protocol's requests by major opcode.
constexpr std::array<const char*, 128> CORE_REQUESTS = {
    nullptr,
    "CreateWindow",
    "ChangeWindowAttributes",
    "GetWindowAttributes",
    "DestroyWindow",
    "DestroySubwindows",
    "ChangeSaveSet",
    "ReparentWindow",
    "MapWindow",
    "MapSubwindows",
    "UnmapWindow",
    "UnmapSubwindows",
    "ConfigureWindow",
    "CirculateWindow",
    "GetGeometry",
    "QueryTree",
    "InternAtom",
    "GetAtomName",
    "ChangeProperty",
    "DeleteProperty",
    "GetProperty",
    "ListProperties",
    "SetSelectionOwner",
    "GetSelectionOwner",
    "ConvertSelection",
    "SendEvent",
    "GrabPointer",
    "UngrabPointer",
    "GrabButton",
    "UngrabButton",
    "ChangeActivePointerGrab",
    "GrabKeyboard",
    "UngrabKeyboard",
    "GrabKey",
    "UngrabKey",
    "AllowEvents",
    "GrabServer",
    "UngrabServer",
    "QueryPointer",
    "GetMotionEvents",
    "TranslateCoordinates",
    "WarpPointer",
    "SetInputFocus",
    "GetInputFocus",
    "QueryKeymap",
    "OpenFont",
    "CloseFont",
    "QueryFont",
    "QueryTextExtents",
    "ListFonts",
    "ListFontsWithInfo",
    "SetFontPath",
    "GetFontPath",
    "CreatePixmap",
    "FreePixmap",
    "CreateGC",
    "ChangeGC",
    "CopyGC",
    "SetDashes",
    "SetClipRectangles",
    "FreeGC",
    "ClearArea",
    "CopyArea",
    "CopyPlane",
    "PolyPoint",
    "PolyLine",
    "PolySegment",
    "PolyRectangle",
    "PolyArc",
    "FillPoly",
    "PolyFillRectangle",
    "PolyFillArc",
    "PutImage",
    "GetImage",
    "PolyText8",
    "PolyText16",
    "ImageText8",
    "ImageText16",
    "CreateColormap",
    "FreeColormap",
    "CopyColormapAndFree",
    "InstallColormap",
    "UninstallColormap",
    "ListInstalledColormaps",
    "AllocColor",
    "AllocNamedColor",
    "AllocColorCells",
    "AllocColorPlanes",
    "FreeColors",
    "StoreColors",
    "StoreNamedColor",
    "QueryColors",
    "LookupColor",
    "CreateCursor",
    "CreateGlyphCursor",
    "FreeCursor",
    "RecolorCursor",
    "QueryBestSize",
    "QueryExtension",
    "ListExtensions",
    "ChangeKeyboardMapping",
    "GetKeyboardMapping",
    "ChangeKeyboardControl",
    "GetKeyboardControl",
    "Bell",
    "ChangePointerControl",
    "GetPointerControl",
    "SetScreenSaver",
    "GetScreenSaver",
    "ChangeHosts",
    "ListHosts",
    "SetAccessControl",
    "SetCloseDownMode",
    "KillClient",
    "RotateProperties",
    "ForceScreenSaver",
    "SetPointerMapping",
    "GetPointerMapping",
    "SetModifierMapping",
    "GetModifierMapping",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "NoOperation",
};

constexpr std::uint8_t QUERY_EXTENSION = 98;
constexpr std::uint8_t CREATE_PIXMAP = 53;
constexpr std::uint8_t POLY_FILL_RECTANGLE = 70;
constexpr std::uint8_t PUT_IMAGE = 72;
constexpr std::uint8_t GET_IMAGE = 73;
constexpr std::uint8_t COPY_AREA = 62;
// An event type, not a request opcode: besides replies, the one server unit that can be longer
// than 32 bytes.
constexpr std::uint8_t GENERIC_EVENT = 35;
// Enough of a request to name it: the fields above and an extension's name.
constexpr std::size_t INSPECTED_BYTES = 128;

// Rounds up to the protocol's four-byte units: 5 gives 8, 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One direction's bytes, cut into the protocol's units as they pass.
struct Stream {
  bool set_up = false;           // the connection's first exchange is behind
  std::string unit;              // the current unit's first bytes, as far as inspected
  std::size_t unit_size = 0;     // its whole size once known, else 0
  std::size_t left_to_skip = 0;  // of the current unit, past what was inspected
};

}  // namespace

struct XRequestProxy::State {
  int display = 0;
  // Stays -1 unless the socket is bound and listening, so it also tells whether there is an
  // acceptor thread to stop.
  int listen_fd = -1;
  int port_display = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  // Connections keep pointers to the keys, so entries must not be erased while a connection is
  // alive.
  RequestCensus census;
  // Shared by the connections: an answer seen on one also names the extension's requests on the
  // others.
  std::map<int, std::string> extensions;  // major opcode to name

  struct Connection {
    int client_fd = -1;
    int server_fd = -1;
    bool big_endian = false;
    std::uint16_t sequence = 0;
    // Indexed by sequence number; null where no request has had that number yet. A slot is reused
    // after 65536 requests.
    std::vector<const std::string*> kind_of_sequence = std::vector<const std::string*>(65536);
    // The name a QueryExtension asked for, under its sequence number, because the reply carries
    // the opcode but not the name.
    std::vector<std::string> asked_extension = std::vector<std::string>(65536);
    std::thread up, down;
  };
  // A list, because the pump threads hold references to its elements and adding one must not move
  // the others. Entries stay until the destructor, even after their client has gone.
  std::list<Connection> connections;

  void accept_loop();
  void pump(Connection& c, bool from_client);
  void client_unit(Connection& c, const std::string& unit, std::size_t size);
  void server_unit(Connection& c, const std::string& unit, std::size_t size);
};

namespace {

// The caller makes sure that both bytes exist. The bytes 01 02 give 258 in big-endian order and
// 513 in little-endian order.
std::uint16_t u16(const std::string& b, std::size_t at, bool big) {
  const auto x = static_cast<std::uint8_t>(b[at]), y = static_cast<std::uint8_t>(b[at + 1]);
  return static_cast<std::uint16_t>(big ? (x << 8) | y : (y << 8) | x);
}

std::uint32_t u32(const std::string& b, std::size_t at, bool big) {
  const std::uint32_t lo = u16(b, at + (big ? 2 : 0), big), hi = u16(b, at + (big ? 0 : 2), big);
  return (hi << 16) | lo;
}

std::string size_text(const std::string& b, std::size_t at, bool big) {
  return std::to_string(u16(b, at, big)) + "x" + std::to_string(u16(b, at + 2, big));
}

const char* image_format(std::uint8_t format) {
  return format == 0 ? "Bitmap" : format == 1 ? "XYPixmap" : "ZPixmap";
}

}  // namespace

// Builds the census key from the request's name and, for drawing and pixmap requests, its depth,
// format or dimensions, so that different sizes are counted apart. The unit holds at most the
// first INSPECTED_BYTES, while size is that of the whole request.
void XRequestProxy::State::client_unit(Connection& c, const std::string& unit, std::size_t size) {
  const bool big = c.big_endian;
  const auto opcode = static_cast<std::uint8_t>(unit[0]);
  const auto data = static_cast<std::uint8_t>(unit[1]);
  // A request of the big-requests form carries its length in four more bytes.
  const std::size_t shift = u16(unit, 2, big) == 0 ? 4 : 0;
  // Offsets are those of the ordinary form; shift moves them past the extra length field. have(16)
  // thus needs 20 bytes in the big-requests form.
  auto have = [&](std::size_t end) { return unit.size() >= end + shift; };
  std::string kind;
  std::lock_guard<std::mutex> lock(mutex);
  if (opcode < 128) {
    kind = CORE_REQUESTS[opcode] ? CORE_REQUESTS[opcode] : "core " + std::to_string(opcode);
  } else {
    // The name is known only once a QueryExtension reply has passed; until then the requests are
    // counted under the bare opcode.
    auto known = extensions.find(opcode);
    kind = (known != extensions.end() ? known->second : "extension " + std::to_string(opcode)) +
           " minor " + std::to_string(data);
  }
  if (opcode == CREATE_PIXMAP && have(16)) {
    kind += " depth " + std::to_string(data) + " " + size_text(unit, 12 + shift, big);
  } else if (opcode == PUT_IMAGE && have(22)) {
    kind += std::string(" ") + image_format(data) + " depth " +
            std::to_string(static_cast<std::uint8_t>(unit[21 + shift])) + " " +
            size_text(unit, 12 + shift, big);
  } else if (opcode == GET_IMAGE && have(16)) {
    kind += std::string(" ") + image_format(data) + " " + size_text(unit, 12 + shift, big);
  } else if (opcode == COPY_AREA && have(28)) {
    kind += " " + size_text(unit, 24 + shift, big);
  } else if (opcode == POLY_FILL_RECTANGLE && have(20)) {
    // Each rectangle takes 8 bytes after the 12-byte header, so a 28-byte request holds 2. The
    // dimensions shown are those of the first one only.
    kind +=
        " " + std::to_string((size - 12 - shift) / 8) + " of " + size_text(unit, 16 + shift, big);
  }
  // Raised before use, so the first request after the set-up is number 1, as the server counts it.
  // It wraps from 65535 to 0 like the protocol's field.
  ++c.sequence;
  if (opcode == QUERY_EXTENSION && have(8)) {
    const std::size_t n = u16(unit, 4 + shift, big);
    // have(8) keeps the subtraction from going below zero; a name reaching past the inspected
    // bytes is cut.
    c.asked_extension[c.sequence] = unit.substr(8 + shift, std::min(n, unit.size() - 8 - shift));
  }
  auto [at, added] = census.try_emplace(kind);
  at->second.requests += 1;
  at->second.request_bytes += size;
  // Points at the key inside the census, which server_unit uses to credit the reply or error to
  // the same entry.
  c.kind_of_sequence[c.sequence] = &at->first;
}

void XRequestProxy::State::server_unit(Connection& c, const std::string& unit, std::size_t size) {
  const auto type = static_cast<std::uint8_t>(unit[0]);
  if (type > 1) return;  // an event
  const std::uint16_t sequence = u16(unit, 2, c.big_endian);
  std::lock_guard<std::mutex> lock(mutex);
  const std::string* kind = c.kind_of_sequence[sequence];
  if (!kind) return;
  RequestKindCount& count = census[*kind];
  if (type == 0) {
    ++count.errors;
    return;
  }
  // The sequence slot is left in place, since one request such as ListFontsWithInfo can have
  // several replies.
  ++count.replies;
  count.reply_bytes += size;
  std::string& asked = c.asked_extension[sequence];
  // In a QueryExtension reply, byte 8 says whether the extension is present and byte 9 is its
  // major opcode.
  if (!asked.empty() && unit.size() >= 10 && unit[8] != 0) {
    extensions[static_cast<std::uint8_t>(unit[9])] = asked;
    asked.clear();
  }
}

// Runs on its own thread until end of file, a read error or a failed send. The Stream outlives
// each read, so a unit may be split at any byte between two reads, and one read may hold many
// units.
void XRequestProxy::State::pump(Connection& c, bool from_client) {
  const int from = from_client ? c.client_fd : c.server_fd;
  const int to = from_client ? c.server_fd : c.client_fd;
  Stream s;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Counted before it is passed on, so that the reply never comes before its request.
    std::size_t at = 0;
    const auto got = static_cast<std::size_t>(n);
    while (at < got) {
      if (s.left_to_skip > 0) {
        const std::size_t k = std::min(s.left_to_skip, got - at);
        s.left_to_skip -= k;
        at += k;
        continue;
      }
      // The bytes that tell the unit's size, then as much of it as is inspected.
      std::size_t want = s.unit_size ? std::min(s.unit_size, INSPECTED_BYTES) : 0;
      // The size is still unknown, so ask only for the bytes that carry it: 12 or 8 in the set-up
      // exchange, 4 for a request, 8 when its short length is zero, and 32 from the server.
      if (!s.unit_size) {
        if (!s.set_up) {
          want = from_client ? 12 : 8;
        } else if (from_client) {
          want = s.unit.size() >= 4 && u16(s.unit, 2, c.big_endian) == 0 ? 8 : 4;
        } else {
          want = 32;
        }
      }
      const std::size_t k = std::min(want - s.unit.size(), got - at);
      s.unit.append(buffer + at, k);
      at += k;
      if (s.unit.size() < want) continue;
      if (!s.unit_size) {
        const bool big = c.big_endian;
        if (!s.set_up && from_client) {
          // Must come before the lengths below are read. It is also set before these bytes are
          // forwarded, so the other pump has the byte order when the server's answer arrives.
          c.big_endian = s.unit[0] == 'B';
          // The authorization name and data follow, each padded: lengths 18 and 16 give 12 + 20 +
          // 16 = 48 bytes.
          s.unit_size =
              12 + padded(u16(s.unit, 6, c.big_endian)) + padded(u16(s.unit, 8, c.big_endian));
        } else if (!s.set_up) {
          s.unit_size = 8 + 4 * std::size_t{u16(s.unit, 6, big)};
        } else if (from_client) {
          const std::uint16_t words = u16(s.unit, 2, big);
          // A zero length means the real one is in the next four bytes; the next pass then asks
          // for 8.
          if (words == 0 && s.unit.size() < 8) continue;
          s.unit_size = 4 * (words ? std::size_t{words} : std::size_t{u32(s.unit, 4, big)});
          if (s.unit_size < s.unit.size()) s.unit_size = s.unit.size();  // a malformed length
        } else {
          const auto type = static_cast<std::uint8_t>(s.unit[0]);
          const bool long_unit = type == 1 || (type & 0x7f) == GENERIC_EVENT;
          // The length field counts four-byte words beyond the first 32 bytes: a reply with length
          // 2 is 40 bytes. The mask above drops the flag that marks an event as sent by a client.
          s.unit_size = 32 + (long_unit ? 4 * std::size_t{u32(s.unit, 4, big)} : 0);
        }
        if (s.unit.size() < std::min(s.unit_size, INSPECTED_BYTES)) continue;
      }
      // The first unit in each direction is the connection set-up, which is neither counted nor
      // given a sequence number.
      if (s.set_up) {
        if (from_client) {
          client_unit(c, s.unit, s.unit_size);
        } else {
          server_unit(c, s.unit, s.unit_size);
        }
      }
      s.set_up = true;
      // Of a 400-byte request, 128 bytes were inspected and the remaining 272 pass uncopied.
      s.left_to_skip = s.unit_size - s.unit.size();
      s.unit.clear();
      s.unit_size = 0;
    }
    if (socket_send_all(to, buffer, static_cast<std::size_t>(got)) != 0) break;
  }
  // Passes the end of the stream on to the peer. The descriptors stay open because the opposite
  // pump still uses them; the destructor closes them.
  shutdown(to, SHUT_WR);
  shutdown(from, SHUT_RD);
}

void XRequestProxy::State::accept_loop() {
  while (!stopping) {
    pollfd p{listen_fd, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept(listen_fd, nullptr, nullptr);
    if (client < 0) continue;
    const int one = 1;
    // Small writes to the client go out at once instead of waiting to be merged, which would add
    // delay to the replies.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) close(server);
      close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Both descriptors are filled in before the threads start, as each pump reads them on entry.
    Connection& c = connections.emplace_back();
    c.client_fd = client;
    c.server_fd = server;
    c.up = std::thread([this, &c] { pump(c, true); });
    c.down = std::thread([this, &c] { pump(c, false); });
  }
}

// On failure listen_fd stays -1 and no thread runs, so callers check listening() before using
// display_name().
XRequestProxy::XRequestProxy(int display) : state_(std::make_unique<State>()) {
  state_->display = display;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  // A display number of the loopback's X ports that nobody holds.
  for (int k = 0; k < 400; ++k) {
    // Starts at a number taken from the process id, so that concurrent processes tend to try
    // different ports: id 12345 gives display 4345, port 10345. Numbers stay within 4000 to 7999.
    const int number = 4000 + static_cast<int>((getpid() + k) % 4000);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      state_->port_display = number;
      break;
    }
  }
  if (state_->port_display < 0 || listen(fd, 16) != 0) {
    close(fd);
    state_->port_display = -1;
    return;
  }
  state_->listen_fd = fd;
  // Started last, once listen_fd is set. It takes the State's address rather than this, so it
  // depends only on the State.
  state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

// The acceptor is joined first, so the list no longer grows. Shutting down both sockets then wakes
// pumps blocked in a read or send, and the descriptors are closed only after both have ended, so
// that no pump can touch a reused number.
XRequestProxy::~XRequestProxy() {
  if (state_->listen_fd < 0) return;
  state_->stopping = true;
  state_->acceptor.join();
  close(state_->listen_fd);
  for (State::Connection& c : state_->connections) {
    shutdown(c.client_fd, SHUT_RDWR);
    shutdown(c.server_fd, SHUT_RDWR);
    c.up.join();
    c.down.join();
    close(c.client_fd);
    close(c.server_fd);
  }
}

bool XRequestProxy::listening() const { return state_->listen_fd >= 0; }

std::string XRequestProxy::display_name() const {
  return "127.0.0.1:" + std::to_string(state_->port_display);
}

// Returns a copy taken under the lock, so it can be called while connections are still being
// counted.
RequestCensus XRequestProxy::census() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->census;
}
