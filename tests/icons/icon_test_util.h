#pragma once
// Shared helpers for the icon tests: loading fixture bytes, capturing standard error.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "formats/icon/icon_loader.h"
#include "tests/support/temp_dir.h"

inline IconHandle load_bytes(const std::string& bytes) {
  TempDir dir;
  return IconHandle(icon_load_file(dir.write("t.info", bytes).c_str()));
}

// Redirects this process's standard error into a file for the object's lifetime.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};
