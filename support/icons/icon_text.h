#pragma once
// Text helpers for tool types and names: upper case by the locale, numbers, comparisons.

#include <cstdint>

int char_upper(int code);
// Parses an integer (base 0) into *value; returns the number of characters it took.
int parse_number(const char* text, std::int32_t* value);
int text_equal_nocase(const char* a, const char* b);
