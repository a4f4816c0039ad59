#pragma once
// The readable account of a loaded icon record that icondump prints.

#include <cstdio>

#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_record.h"

// The report's colour-image storage (how each part was stored) goes with the colour images.
void describe_icon(std::FILE* out, const char* path, const IconRecord& icon,
                   const IconLoadReport& report);
