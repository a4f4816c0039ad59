#pragma once
// Writes an icon file to a stream: each fixed block is filled at the field offsets of the shared
// layout (formats/icon/icon_format.h, the offsets the readers use), most significant byte first,
// and written in one go; the plane data goes out in large pieces. Nothing here reports a failure: a
// stream in error simply loses the bytes, and the caller looks at the stream's error state.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "formats/icon/icon_format.h"

using ToolTypes = std::span<const std::string_view>;

void put_be16(std::FILE* stream, std::uint32_t value);
void put_be32(std::FILE* stream, std::uint32_t value);

// The header and, for the types that have one, the drawer record. The texts announced here must be
// the ones later given to write_icon_tail.
void write_icon_header(std::FILE* stream, IconType type, int image_count, int width, int height,
                       std::optional<std::string_view> default_tool,
                       std::optional<ToolTypes> tool_types,
                       std::optional<std::string_view> tool_window, int stack_size);

void write_image_header(std::FILE* stream, int width, int height, int depth);

// Ways of packing bit planes; they give the same bytes. The portable one runs everywhere; the
// others need the processor's support, which best_plane_packer checks at run time.
enum class PlanePacker { portable, sse2, avx2 };
bool plane_packer_supported(PlanePacker packer);
PlanePacker best_plane_packer();

// Bit planes 0 to depth - 1 of palette indices held in rows of `stride` bytes (a multiple of 16).
void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth);
// The same with a given packer (the portable one when the processor lacks it), and with a given
// number of threads packing (by default as many as for reducing a picture of that size). The bytes
// are the same in every case.
void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth, PlanePacker packer);
void write_image_planes(std::FILE* stream, std::span<const std::uint8_t> indices, int stride,
                        int height, int depth, PlanePacker packer, int threads);

// A counted text: length plus one, the bytes, a zero byte.
void write_string(std::FILE* stream, std::string_view text);

// The texts that were announced, then the drawer extension for the types that have one.
void write_icon_tail(std::FILE* stream, IconType type, std::optional<std::string_view> default_tool,
                     std::optional<ToolTypes> tool_types,
                     std::optional<std::string_view> tool_window);
