#pragma once
// The readable account of a loaded icon record that icondump prints.

#include <cstdio>

#include "icons/icon_record.h"

void describe_icon(std::FILE* out, const char* path, const IconRecord& icon);
