// The run-length encoder against the loader's decoder on arbitrary values. The first byte chooses
// the value width (1 to 8); every later byte, cut to that width, is one value. The decoder must
// give back exactly the values and need every coded byte to do so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/icon/icon_chunks.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/run_length_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int bits = data[0] % RUN_VALUE_MAX_BITS + 1;
  std::vector<std::uint8_t> values(data + 1, data + size);
  for (std::uint8_t& v : values) v = static_cast<std::uint8_t>(v & ((1u << bits) - 1));

  std::vector<std::uint8_t> coded(run_length_bound(values.size(), bits));
  const std::size_t length = pack_run_length(values, bits, coded);
  if (length == 0 || length > coded.size()) std::abort();

  const int count = static_cast<int>(values.size());
  std::vector<std::uint8_t> back(values.size());
  if (icon_unpack(coded.data(), static_cast<int>(length), back.data(), count, bits,
                  IMAG_RUN_LENGTH) != count ||
      back != values)
    std::abort();
  // Without its last byte the code falls short: nothing was left over for a decoder to warn of.
  if (icon_unpack(coded.data(), static_cast<int>(length - 1), back.data(), count, bits,
                  IMAG_RUN_LENGTH) >= count)
    std::abort();
  return 0;
}
