#pragma once
// A file from outside the tool (a picture, a desktop entry, a colour map, a settings file) opened
// so that whatever its name leads to cannot hang the tool or take it over: without blocking (a
// FIFO put in place of a picture would wait for a writer for ever), never as the controlling
// terminal, and kept only when the opened file itself (fstat) is a regular file, so that nothing
// swapped in after a lookup gets past.

#include <cstddef>
#include <cstdio>
#include <string>

// The error of a name that leads to something other than a regular file, and of a file past
// the size it may have.
inline constexpr int OUTSIDE_FILE_NOT_REGULAR = -1;
inline constexpr int OUTSIDE_FILE_TOO_LARGE = -2;

// The descriptor, close-on-exec, for reading (the caller closes it); -1 on failure, with `error`
// errno (EISDIR for a folder) or OUTSIDE_FILE_NOT_REGULAR.
int outside_file_open(const char* path, int& error);

// The same as a stream ("rb"), owning the descriptor; none on failure.
std::FILE* outside_file_stream(const char* path, int& error);

// The whole file into `text`, refused past max_bytes (looked at before anything is read, and
// again as it is read, for a file that grows meanwhile); 0, or the error.
int outside_file_read(const char* path, std::size_t max_bytes, std::string& text);

// The reason for an error of these: strerror, "not a regular file" or "too large".
std::string outside_file_message(int error);
