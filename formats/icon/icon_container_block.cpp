#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/raii_deleters.h"
#include "formats/icon/icon_blocks.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_chunks.h"
#include "formats/icon/icon_format.h"

namespace {

using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Bytes between the stream's position and its end, or -1 when the stream cannot tell.
long bytes_left(std::FILE* stream) {
  long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0) return -1;
  return end < here ? 0 : end - here;
}

// Reads the first `keep` of the `need` bytes that follow into one buffer of `keep` bytes; the
// rest must be there too but is not held: on a stream that can seek it is only counted, on one
// that cannot (a pipe) it is read through and dropped. The size comes from the file, so the
// buffer is only allocated once the stream is known to hold that much; a stream that cannot tell
// its size is read in steps, never holding more than has arrived plus one step.
Buffer read_payload(std::FILE* stream, std::size_t need, std::size_t keep) {
  long left = bytes_left(stream);
  if (left >= 0) {
    if (static_cast<unsigned long>(left) < need) return nullptr;
    Buffer buffer(static_cast<unsigned char*>(std::malloc(keep ? keep : 1)));
    if (!buffer || std::fread(buffer.get(), 1, keep, stream) != keep) return nullptr;
    return buffer;
  }
  constexpr std::size_t STEP = 1 << 16;
  Buffer buffer;
  std::size_t have = 0;
  while (have < keep) {
    std::size_t want = keep - have < STEP ? keep - have : STEP;
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer.get(), have + want));
    if (!grown) return nullptr;
    (void)buffer.release();
    buffer.reset(grown);
    std::size_t got = std::fread(buffer.get() + have, 1, want, stream);
    have += got;
    if (got < want) return nullptr;
  }
  std::array<unsigned char, 4096> scratch{};
  for (std::size_t rest = need - keep; rest > 0;) {
    std::size_t want = rest < scratch.size() ? rest : scratch.size();
    if (std::fread(scratch.data(), 1, want, stream) != want) return nullptr;
    rest -= want;
  }
  return buffer;
}

}  // namespace

void icon_read_container(std::FILE* stream, IconRecord* icon, IconLoadReport* report) {
  std::array<unsigned char, CONTAINER_HEADER_SIZE> head{};
  if (std::fread(head.data(), 1, 4, stream) != 4) return;
  if (std::memcmp(head.data(), CONTAINER_MARK, 4) != 0) return;
  if (std::fread(head.data() + 4, 1, 8, stream) != 8) return;
  auto size = block_i32<4>(head);
  if (std::memcmp(head.data() + 8, CONTAINER_TYPE, 4) != 0) return;
  if (size < ICON_CONTAINER_MIN_SIZE) return;
  std::size_t length = static_cast<std::size_t>(size) - 4;
  std::size_t held = length < ICON_CONTAINER_HELD_MAX ? length : ICON_CONTAINER_HELD_MAX;
  Buffer payload = read_payload(stream, length, held);
  if (!payload) return;
  icon_read_chunks_report(icon, payload.get(), held, report);
}
