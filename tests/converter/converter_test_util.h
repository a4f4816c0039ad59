#pragma once
// Stream helpers for the converter tests: stdio streams over strings. The PPM writers are the
// shared ones of ppm_writer.h.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "reduction/search/nearest_colour.h"
#include "tests/support/ppm_writer.h"

// A stream over the bytes: a temporary file, or a pipe fed by a thread (no seeking, short reads).
class Source {
 public:
  Source(const std::string& bytes, bool pipe_it) {
    if (!pipe_it) {
      file_ = std::tmpfile();
      std::fwrite(bytes.data(), 1, bytes.size(), file_);
      std::rewind(file_);
      return;
    }
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    file_ = fdopen(ends[0], "r");
    writer_ = std::thread([bytes, fd = ends[1]] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n =
            write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 777));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~Source() {
    // Drain what is left so that the writer can finish.
    if (writer_.joinable()) {
      while (std::fgetc(file_) != EOF) {
      }
      writer_.join();
    }
    std::fclose(file_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  std::FILE* get() const { return file_; }
  std::string rest() const {
    std::string s;
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

 private:
  std::FILE* file_ = nullptr;
  std::thread writer_;
};

// A read stream holding the bytes (a temporary file, so that any content works, even none).
class InputFile : public Source {
 public:
  explicit InputFile(const std::string& bytes) : Source(bytes, false) {}
};

// A write stream whose bytes can be taken as a string.
class OutputCapture {
 public:
  OutputCapture() : file_(std::tmpfile()) {}
  ~OutputCapture() { std::fclose(file_); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::FILE* get() const { return file_; }
  std::string bytes() const {
    std::fflush(file_);
    std::string s;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

 private:
  std::FILE* file_;
};

// A test-case name made of a case's description: its words run together, each capitalised
// ("colour map cut short" gives ColourMapCutShort).
// Every search path this processor runs, the portable one first.
inline std::vector<SearchPath> supported_paths() {
  std::vector<SearchPath> paths;
  for (SearchPath p : {SearchPath::portable, SearchPath::avx2}) {
    if (search_path_supported(p)) paths.push_back(p);
  }
  return paths;
}

inline std::string case_name(const char* what) {
  std::string name;
  bool start = true;
  for (const char* c = what; *c != '\0'; ++c) {
    const bool alnum =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (!alnum) {
      start = true;
      continue;
    }
    name += start && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    start = false;
  }
  return name;
}

inline unsigned be16_at(const std::string& b, std::size_t at) {
  return (static_cast<unsigned char>(b.at(at)) << 8) | static_cast<unsigned char>(b.at(at + 1));
}
inline std::uint32_t be32_at(const std::string& b, std::size_t at) {
  return (std::uint32_t{be16_at(b, at)} << 16) | be16_at(b, at + 2);
}
