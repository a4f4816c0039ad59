#pragma once
// Why an icon file did not load. The loader notes the first block that failed, with the field
// value at fault, so that a tool (icondump) can say which field or limit it was; the messages
// belong to the tool. The loader's result is the same with or without a report.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/icon/icon_record.h"

enum class IconLoadFault {
  none,
  cannot_open,       // the file cannot be opened (`error`: the errno value)
  not_regular_file,  // a directory, FIFO, device or socket: not loaded, as for the desktop
  short_header,      // fewer than 78 header bytes arrived (`got` of them)
  bad_magic,         // `value`: the magic word found
  out_of_memory,
  short_drawer,        // the drawer record was cut short
  short_image_header,  // the 20-byte header of image `image` was cut short
  image_width,         // image `image` is `value` pixels wide (outside 1 to 2000)
  image_height,        // ... `value` pixels tall
  image_depth,         // ... of `value` planes (outside 1 to 8)
  short_text_length,   // the length word of text `text` (tool-type `entry`) was cut short
  text_length,         // text `text` claims `value` bytes (above 0x100000)
  short_tool_types,    // the tool-type count word was cut short
  tool_types_word,     // the tool-type count word is `value` (above 0x400003)
};

enum class IconTextBlock { default_tool, tool_type, tool_window };

// How an accepted "IMAG" chunk stored its two parts (for a tool that shows it: icondump). The
// record keeps only what a reader draws with.
struct IconImagStorage {
  bool accepted = false;
  std::uint8_t pixel_compression = 0;    // IMAG_RAW or IMAG_RUN_LENGTH
  std::uint8_t palette_compression = 0;  // likewise
  std::uint8_t bits_per_pixel = 0;       // of run-length coded pixels
  std::size_t pixel_bytes = 0;           // as stored, cut to the chunk
  std::size_t palette_bytes = 0;
};

struct IconLoadReport {
  IconLoadFault fault = IconLoadFault::none;
  int image = 0;  // 1 or 2, for the image faults
  IconTextBlock text = IconTextBlock::default_tool;
  int entry = 0;  // tool-type entry from 1, for a text fault inside the list
  std::uint32_t value = 0;
  std::size_t got = 0;
  int error = 0;
  IconImagStorage imag[2] = {};  // the colour images that replaced image 1 and image 2
  // Set by the caller: the images that accepted "IMAG" chunks replace (the planar images) are
  // handed over in replaced instead of being freed. The caller frees them (icon_image_free),
  // whatever the load gives.
  bool keep_replaced = false;
  IconImage* replaced[2] = {};
};

// Notes a fault unless an earlier one was noted; a null report is ignored.
inline void icon_note_fault(IconLoadReport* report, const IconLoadReport& fault) {
  if (report && report->fault == IconLoadFault::none) *report = fault;
}

// icon_load_file and icon_load_stream (icon_loader.h) that also say why they gave none; they are
// what those two run, with a null report.
IconRecord* icon_load_file_report(const char* path, IconLoadReport* report);
IconRecord* icon_load_stream_report(std::FILE* stream, IconLoadReport* report);
