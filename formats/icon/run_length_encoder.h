#pragma once
// Run-length coding of colour-image pixel and palette data, the exact inverse of the loader's
// decoder (icon_unpack): literal and repeat items in a stream of bits, most significant bit first,
// laid out as formats/icon/icon_format.h defines them.

#include <cstddef>
#include <cstdint>
#include <span>

// The most bytes that coding `count` values of `bits` bits can take: every value in a literal.
std::size_t run_length_bound(std::size_t count, int bits);

// Codes the values (each below 2 to the power `bits`, `bits` 1 to 8) in the fewest bits the items
// allow and returns the number of bytes written to out, which holds at least run_length_bound
// bytes. The last byte is padded with zero bits, so a decoder takes every byte and has nothing
// left over. Returns 0 for no values, a width out of range, a value wider than it or an output too
// small.
std::size_t pack_run_length(std::span<const std::uint8_t> values, int bits,
                            std::span<std::uint8_t> out);
