#pragma once
// The display library's fatal conditions: one line on standard error, prefixed with
// program_name, then status 1.

[[noreturn]] void display_fatal_out_of_memory();
[[noreturn]] void display_fatal_colour(const char* name);
[[noreturn]] void display_fatal_font_open(const char* font_name);
[[noreturn]] void display_fatal_font_empty(const char* font_name);
