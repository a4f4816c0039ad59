/*
 * Walks the chunks of a PNG up to IEND, bounds the ancillary ones singly and together, and can
 * copy the file without its text chunks. The copy grows in runs: each text chunk flushes the bytes
 * since the one before, and the tail follows after the walk.
 */
#include <algorithm>
#include <string>

#include "tools/picture_icons/picture_contents.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Packs the letters big-endian, so "tEXt" becomes 0x74455874.
constexpr std::uint32_t png_type(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(name[3])};
}
constexpr std::uint32_t PNG_TEXT = png_type("tEXt");
constexpr std::uint32_t PNG_ZTXT = png_type("zTXt");
constexpr std::uint32_t PNG_ITXT = png_type("iTXt");

// iTXt: keyword, NUL, then the compression flag.
bool png_itxt_compressed(Bytes bytes, const PngChunk& chunk) {
  // The data follows a 4-byte length and a 4-byte type.
  const Bytes data = bytes.subspan(chunk.start + 8, chunk.length);
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  return nul != data.end() && nul + 1 != data.end() && nul[1] != 0;
}

}  // namespace

// Adds to compressed_text without resetting it; a null kept asks for no copy. After a refusal kept
// may hold part of one.
PictureResult png_ancillary_check(Bytes bytes, const std::string& what,
                                  std::uint64_t& compressed_text, std::vector<std::uint8_t>* kept) {
  std::uint64_t ancillary = 0;
  std::size_t copied_to = 0;
  PngChunk chunk;
  for (std::size_t at = 8; png_chunk_at(bytes, at, chunk) && chunk.type != PNG_IEND;
       at = chunk.end) {
    // 0x20 is the lower-case bit of the first letter: 't' (0x74) has it, the 'I' of IDAT (0x49)
    // has not.
    if ((chunk.type >> 24 & 0x20) == 0) continue;  // critical: the pixels need it
    if (chunk.length > PNG_MAX_ANCILLARY_CHUNK) {
      return picture_too_large(what + " ancillary chunk of " + std::to_string(chunk.length) +
                               " bytes (at most " + std::to_string(PNG_MAX_ANCILLARY_CHUNK) + ")");
    }
    ancillary += chunk.length;
    if (ancillary > PNG_MAX_ANCILLARY_BYTES) {
      return picture_too_large(what + " ancillary chunks of more than " +
                               std::to_string(PNG_MAX_ANCILLARY_BYTES) + " bytes together");
    }
    if (chunk.type != PNG_TEXT && chunk.type != PNG_ZTXT && chunk.type != PNG_ITXT) continue;
    if (chunk.type == PNG_ZTXT || (chunk.type == PNG_ITXT && png_itxt_compressed(bytes, chunk))) {
      compressed_text += chunk.length;
    }
    if (kept != nullptr) {
      kept->insert(kept->end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to),
                   bytes.begin() + static_cast<std::ptrdiff_t>(chunk.start));
      copied_to = chunk.end;
    }
  }
  // Without a text chunk copied_to stays 0 and nothing is appended: a kept that was empty stays
  // empty, and the original bytes serve.
  if (kept != nullptr && copied_to > 0) {
    kept->insert(kept->end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to), bytes.end());
  }
  return {};
}

PictureResult picture_png_contents_check(std::span<const std::uint8_t> bytes,
                                         std::vector<std::uint8_t>& kept) {
  std::uint64_t compressed_text = 0;  // left out with the other text chunks
  return png_ancillary_check(bytes, "PNG", compressed_text, &kept);
}
