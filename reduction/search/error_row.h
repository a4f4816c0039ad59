#pragma once
// The rows of errors that Floyd-Steinberg diffusion carries from one picture row to the next.

#include <cstdint>
#include <vector>

// An entry collects 16ths of at most three pixel errors in 1024ths of a step, with the share
// carried along the row: no more than 1024 times the largest error (65535) plus a start error,
// well within 32 bits.
using ErrorRow = std::vector<std::int32_t>;

// Red, green, blue and a zero of each entry side by side, so that an entry is one 16-byte
// vector: entry k of channel c is at ERROR_ENTRY * k + c.
constexpr int ERROR_ENTRY = 4;
