#pragma once
// Big-endian field decoding for icon files. Fixed-size blocks are read whole into a std::array
// and decoded at compile-time offsets, so a field can never be taken from beyond its block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

template <std::size_t Offset, std::size_t N>
constexpr std::uint8_t block_u8(const std::array<unsigned char, N>& block) {
  static_assert(Offset + 1 <= N, "field beyond its block");
  return block[Offset];
}

template <std::size_t Offset, std::size_t N>
constexpr std::uint16_t block_u16(const std::array<unsigned char, N>& block) {
  static_assert(Offset + 2 <= N, "field beyond its block");
  return static_cast<std::uint16_t>((block[Offset] << 8) | block[Offset + 1]);
}

template <std::size_t Offset, std::size_t N>
constexpr std::int16_t block_i16(const std::array<unsigned char, N>& block) {
  return static_cast<std::int16_t>(block_u16<Offset>(block));
}

template <std::size_t Offset, std::size_t N>
constexpr std::uint32_t block_u32(const std::array<unsigned char, N>& block) {
  static_assert(Offset + 4 <= N, "field beyond its block");
  return (static_cast<std::uint32_t>(block[Offset]) << 24) |
         (static_cast<std::uint32_t>(block[Offset + 1]) << 16) |
         (static_cast<std::uint32_t>(block[Offset + 2]) << 8) |
         static_cast<std::uint32_t>(block[Offset + 3]);
}

template <std::size_t Offset, std::size_t N>
constexpr std::int32_t block_i32(const std::array<unsigned char, N>& block) {
  return static_cast<std::int32_t>(block_u32<Offset>(block));
}

// Decodes a big-endian u32 from the first 4 bytes of p; the caller has checked that they exist.
constexpr std::uint32_t be32_at(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Reads a whole block; false when fewer bytes arrive.
template <std::size_t N>
bool read_block(std::FILE* stream, std::array<unsigned char, N>& block) {
  return std::fread(block.data(), 1, N, stream) == N;
}
