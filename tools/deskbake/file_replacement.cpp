/*
 * Collects a file's bytes in memory and puts them on disk only at commit, through the descriptor
 * of a temporary file that is then renamed over the target. The order is open, writes to stream(),
 * commit; commit and the destructor both end in discard, which drops whatever is still held.
 * replacement_target undoes the naming done in open, so the two must keep to one pattern.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/descriptor_io.h"
#include "tools/deskbake/file_replacement.h"

namespace {

// mkstemp's six characters in place of the X's.
constexpr std::string_view TEMPORARY_SUFFIX = ".XXXXXX";

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  // Closed before bytes_ is freed, since closing a memory stream can still write to the buffer and
  // move it.
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  std::free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

std::string FileReplacement::open(const std::string& target, mode_t mode) {
  discard();
  target_ = target;
  const std::filesystem::path path(target);
  // Hidden, so that nothing that lists the folder takes a half-written file for a finished one.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += TEMPORARY_SUFFIX;
  std::string name = (path.parent_path() / hidden).string();
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return failure(target, errno);
  // Set only once the file exists, because discard unlinks whatever name stands here.
  temporary_ = name;
  if (fchmod(fd_, mode) != 0) return failure(temporary_, errno);
  stream_ = open_memstream(&bytes_, &size_);
  if (stream_ == nullptr) return failure(temporary_, errno);
  return {};
}

std::string FileReplacement::commit(bool durable) {
  // Only memory can fail a memory stream.
  const bool kept = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // bytes_ and size_ are final once the stream is closed, and the buffer remains ours to free.
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  std::string result;
  int error = kept && closed ? descriptor_write_all(fd_, bytes_, size_) : ENOMEM;
  if (error == 0 && durable && fsync(fd_) != 0) error = errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) {
    result = failure(temporary_, error);
  } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    result = failure(target_, errno);
  } else {
    // Forgotten after the rename, so that discard has nothing to unlink.
    temporary_.clear();
  }
  discard();
  return result;
}

std::string_view replacement_target(std::string_view file_name) {
  // ".a.info.Ab12Cd" has 14 characters: less the leading dot and the 7 of the suffix, 6 remain,
  // "a.info". At least one must remain.
  if (file_name.size() <= 1 + TEMPORARY_SUFFIX.size() || !file_name.starts_with('.')) return {};
  const std::string_view made = file_name.substr(file_name.size() - TEMPORARY_SUFFIX.size());
  const bool from_mkstemp =
      made.front() == '.' && std::all_of(made.begin() + 1, made.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
  return from_mkstemp ? file_name.substr(1, file_name.size() - 1 - TEMPORARY_SUFFIX.size())
                      : std::string_view();
}
