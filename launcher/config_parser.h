#pragma once
// The launcher's configuration text, one desktop icon per line: "(label) (icon file) (command)".

// Parses one line (the bytes without their line feed; not zero-terminated, never modified).
// A well-formed line calls add_launcher_entry once with three zero-terminated copies that are
// released when it returns. A malformed line is reported on standard error with its number.
// Ends the process with status 1 when a field cannot be copied.
void parse_config_line(const char* line, int length, int line_number);

// Splits a zero-terminated configuration text at every line feed and parses the pieces in
// order, numbered from 1; the piece after the last line feed is parsed too, also when empty.
void parse_config_text(const char* text);

// Visits the icon name of every line parse_config_text would hand to add_launcher_entry, in
// order, saying nothing about malformed lines (their parse will).
using ConfigIconVisitor = void (*)(const char* icon_name, void* context);
void scan_config_text(const char* text, ConfigIconVisitor visit, void* context);

// Supplied by the program that links the parser (launcher_entry.cpp in runicons): loads, renders
// and puts on the desktop the icon of one configuration line, and saves its entry under the new
// app-icon window.
void add_launcher_entry(const char* label, const char* icon_name, const char* command);
