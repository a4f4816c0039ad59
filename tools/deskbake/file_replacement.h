#pragma once
// A file made whole before it takes its name: written under a new temporary name beside the
// target (mkstemp: created afresh, never through a link planted there) and renamed over the
// target when complete, so the target is always either the old file or the whole new one.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();  // an uncommitted temporary file is removed

  // Creates the temporary file with the given permissions; "" on success, else "PATH: reason".
  std::string open(const std::string& target, mode_t mode);
  // Where the bytes go: memory, written to the file by commit, so that the reason for a failed
  // write is the system's own answer to it (a full disk is "No space left on device").
  std::FILE* stream() const { return stream_; }
  const std::string& temporary() const { return temporary_; }
  // Writes the stream's bytes into the file (durable: on the disk, so that a crash after the
  // rename cannot leave an empty file), closes it and renames it over the target; "" on
  // success, else "PATH: reason". The temporary file is gone afterwards either way.
  std::string commit(bool durable = false);

 private:
  void discard();
  std::string target_, temporary_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// The name of the file that a FileReplacement temporary file (".NAME.XXXXXX") stands for, NAME;
// "" when file_name is no such name.
std::string_view replacement_target(std::string_view file_name);
