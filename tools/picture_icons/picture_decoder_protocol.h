#pragma once
// The picture decoder's wire format and limits. The decoder is a program of the same build,
// started by the tools on the same machine, so the records travel in the machine's own byte
// order; the magic number changes with the layout.
//
// request: PictureDecoderRequest, then `length` bytes of the picture file
// reply:   PictureDecoderReply, then `reason_length` bytes of text, then (status ok) width x
//          height x 4 bytes of RGBA

#include <cstdint>
#include <type_traits>

inline constexpr std::uint32_t PICTURE_DECODER_MAGIC = 0x4F504431;  // "OPD1"

// CPU time one picture may take in the decoder (its renderer's threads count together).
inline constexpr int PICTURE_DECODER_CPU_SECONDS = 2;
// How long a tool waits for a reply before it ends the decoder: far above the CPU limit, for a
// busy machine; only a decoder that waits on something rather than working reaches it.
inline constexpr int PICTURE_DECODER_WAIT_SECONDS = 20;
// The memory of one decoder: its data segment (the heap and every private writable mapping)
// where the system bounds that (Linux), else its address space, which holds besides the
// program's and libraries' own mappings (about 70 MB on Linux), given as an allowance. What a
// picture may cost whatever its box, and per pixel of the box (the renderer's surface, the
// library's picture, the result and its scaled copies are each that size): the tool starts
// its decoders with the limit for its box, in bytes, as their argument.
inline constexpr std::uint64_t PICTURE_DECODER_MEMORY = std::uint64_t{80} << 20;
inline constexpr std::uint64_t PICTURE_DECODER_BOX_BYTES = 32;
inline constexpr std::uint64_t PICTURE_DECODER_MAPPINGS = std::uint64_t{160} << 20;

constexpr std::uint64_t picture_decoder_memory(int size) {
  const auto side = static_cast<std::uint64_t>(size < 1 ? 1 : size);
  return PICTURE_DECODER_MEMORY + PICTURE_DECODER_BOX_BYTES * side * side;
}

// The decoders of one tool together: as many run at once as fit in this (at least one),
// whatever the tool's threads; at most PICTURE_DECODERS, as many as fit for the smallest box.
inline constexpr std::uint64_t PICTURE_DECODERS_MEMORY = std::uint64_t{512} << 20;
inline constexpr int PICTURE_DECODERS =
    static_cast<int>(PICTURE_DECODERS_MEMORY / picture_decoder_memory(1));

constexpr int picture_decoders(int size) {
  const auto fit = static_cast<int>(PICTURE_DECODERS_MEMORY / picture_decoder_memory(size));
  return fit < 1 ? 1 : fit;
}

inline constexpr std::uint32_t PICTURE_DECODER_MAX_REASON = 4096;

struct PictureDecoderRequest {
  std::uint32_t magic;
  std::int32_t size;
  std::uint32_t size_given;
  std::uint32_t reserved;
  std::uint64_t length;
};

struct PictureDecoderReply {
  std::uint32_t magic;
  std::uint32_t status;  // a PictureStatus
  std::int32_t error;
  std::uint32_t reason_length;
  std::int32_t width;
  std::int32_t height;
};

static_assert(std::is_trivially_copyable_v<PictureDecoderRequest> &&
              sizeof(PictureDecoderRequest) == 24);
static_assert(std::is_trivially_copyable_v<PictureDecoderReply> &&
              sizeof(PictureDecoderReply) == 24);
