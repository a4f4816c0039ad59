#pragma once
// A file made whole before it takes its name: written under a new temporary name beside the
// target (mkstemp: created afresh, never through a link planted there) and renamed over the
// target when complete, so the target is always either the old file or the whole new one.

#include <sys/types.h>

#include <cstdio>
#include <string>

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();  // an uncommitted temporary file is removed

  // Creates the temporary file with the given permissions; "" on success, else "PATH: reason".
  std::string open(const std::string& target, mode_t mode);
  std::FILE* stream() const { return stream_; }
  const std::string& temporary() const { return temporary_; }
  // Closes the stream (every byte written; durable: on the disk, so that a crash after the
  // rename cannot leave an empty file) and renames the file over the target; "" on success,
  // else "PATH: reason". The temporary file is gone afterwards either way.
  std::string commit(bool durable = false);

 private:
  void discard();
  std::string target_, temporary_;
  std::FILE* stream_ = nullptr;
};
