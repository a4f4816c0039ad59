#pragma once
// Small lookups around icon files: copy names, deleting, tool types.

#include "formats/icon/icon_record.h"

// Writes the name for a copy of source into dest (at least 31 bytes); returns dest.
char* icon_copy_name(char* dest, const char* source);
// Removes "<path>.info"; 1 when removed, 0 otherwise.
int icon_delete(const char* path);
// The value of the entry called name in a tool-type list, or none.
char* tool_type_find(char** tool_types, const char* name);
