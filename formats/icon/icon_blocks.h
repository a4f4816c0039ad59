#pragma once
// Readers for the variable blocks of an icon file, used by the loader. Each returns none when
// its block cannot be read; what was allocated for it is released again.

#include <cstddef>
#include <cstdio>

#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_record.h"

// A counted text: the u32 length (at most ICON_TEXT_MAX_LENGTH), then that many bytes. The text
// always gets a zero byte at the end of its allocation, so it ends inside it even when the file
// is cut short or the stored zero byte is missing; bytes that never arrived read as zero.
char* icon_read_text(std::FILE* stream, IconLoadReport* report = nullptr,
                     IconTextBlock block = IconTextBlock::default_tool, int entry = 0);
// A tool-type list: the count word, then count / 4 - 1 counted texts; ends with a null entry.
char** icon_read_tool_types(std::FILE* stream, IconLoadReport* report = nullptr);
void icon_free_tool_types(char** list);
// The 56-byte drawer record; drawer_flags and drawer_view stay 0.
DrawerRecord* icon_read_drawer(std::FILE* stream, IconLoadReport* report = nullptr);
// The 6-byte drawer extension into an existing record; a short read changes nothing.
void icon_read_drawer_extension(std::FILE* stream, DrawerRecord* drawer);
// Of a container's payload only the first ICON_CONTAINER_HELD_MAX bytes are held and walked; the
// largest real container (two 256x256 images with palettes) is about 140 KB, and the two images
// that can be used never take more than 2 x 131,082 bytes. The rest must still be there (it is
// read through on a pipe) but is ignored, so a container that claims gigabytes costs no memory.
inline constexpr std::size_t ICON_CONTAINER_HELD_MAX = 1 << 20;
// Reads one image (header, then plane data) from a stream.
IconImage* icon_read_image(std::FILE* stream);
// icon_read_image of image `number` (1 or 2), noting why it gave none.
IconImage* icon_read_image_report(std::FILE* stream, int number, IconLoadReport* report);
// The "FORM"/"ICON" container: applies its chunks to the record when it is there whole.
void icon_read_container(std::FILE* stream, IconRecord* icon, IconLoadReport* report = nullptr);
