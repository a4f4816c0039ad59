#pragma once
// The "FACE" and "IMAG" chunks of an icon file's "FORM"/"ICON" container.

#include <cstddef>
#include <cstdint>

#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_record.h"

// Applies the chunks of a container payload (the bytes after "ICON") to the record being loaded.
void icon_read_chunks(IconRecord* icon, const unsigned char* payload, std::size_t length);
// The same, noting in the report (when there is one) how each accepted "IMAG" was stored.
void icon_read_chunks_report(IconRecord* icon, const unsigned char* payload, std::size_t length,
                             IconLoadReport* report);

// Unpacks raw (compression 0) or run-length coded (any other value) data into dest.
// Returns the number of bytes written.
int icon_unpack(const unsigned char* source, int source_count, unsigned char* dest, int capacity,
                int bits, int compression);
