/*
 * Writes a file under a temporary name and renames it into place. Callers open, write to stream(),
 * then commit. A non-empty temporary_ marks a file still to be unlinked, which discard does on
 * each path that ends without a rename.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_replacement.h"

namespace {

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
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
  hidden += ".XXXXXX";
  // The same folder keeps the rename within one file system.
  std::string name = (path.parent_path() / hidden).string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return failure(target, errno);
  // Set before the steps that can fail, so the destructor or the next open removes the file.
  temporary_ = name;
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    return failure(temporary_, error);
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int error = errno;
    close(fd);
    return failure(temporary_, error);
  }
  return {};
}

// Needs a successful open before it, as the stream is used unchecked.
std::string FileReplacement::commit(bool durable) {
  // ferror can report an earlier failed write without setting errno; a zero left here is then
  // reported as EIO.
  errno = 0;
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (written && durable) written = fsync(fileno(stream_)) == 0;
  const int write_error = errno;
  const bool closed = std::fclose(stream_) == 0;
  const int close_error = errno;
  stream_ = nullptr;
  std::string result;
  if (!written) {
    result = failure(temporary_, write_error != 0 ? write_error : EIO);
  } else if (!closed) {
    result = failure(temporary_, close_error);
  } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    result = failure(target_, errno);
  } else {
    // The temporary name is gone after the rename, so discard must not unlink it.
    temporary_.clear();
  }
  discard();
  return result;
}
