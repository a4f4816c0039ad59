// icon_unpack on arbitrary sources. The first three bytes choose the value width (0 to 9), the
// compression (0, 1 or 2) and the capacity (0 to 1023 with the next byte); the rest is the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/icon/icon_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  int bits = data[0] % 10;
  int compression = (data[0] / 10) % 3;
  int capacity = ((data[1] << 8) | data[2]) % 1024;
  const std::uint8_t* source = data + 3;
  int count = static_cast<int>(size - 3);
  // Exactly the capacity, so that a write past it is caught.
  std::vector<unsigned char> dest(static_cast<std::size_t>(capacity));
  int written = icon_unpack(source, count, dest.data(), capacity, bits, compression);
  if (written < 0 || written > capacity) std::abort();
  if (compression == 0 && written != (count < capacity ? count : capacity)) std::abort();
  return 0;
}
