#pragma once
// Small lookups around icon files, and text helpers.

#include <cstdint>

#include "icon_record.h"

// The icon of a file-system object: its own "<path>.info", else the default of its kind.
// Defined in icon_for_path.cpp, target support_icon_defaults (defaults come from the window
// manager).
IconRecord* icon_for_path(const char* path);
// Writes the name for a copy of source into dest (at least 31 bytes); returns dest.
char* icon_copy_name(char* dest, const char* source);
// Removes "<path>.info"; 1 when removed, 0 otherwise.
int icon_delete(const char* path);
// The value of the entry called name in a tool-type list, or none.
char* tool_type_find(char** tool_types, const char* name);
int char_upper(int code);
// Parses an integer (base 0) into *value; returns the number of characters it took.
int parse_number(const char* text, std::int32_t* value);
int text_equal_nocase(const char* a, const char* b);
