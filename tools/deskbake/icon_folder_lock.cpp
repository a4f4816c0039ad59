/*
 * Takes an exclusive flock on a descriptor of the icon folder and keeps it until the object closes
 * that descriptor. remove_stale_temporaries goes by file names alone and cannot tell a dead run's
 * file from one being written, so it must be called with the lock held.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "formats/icon/icon_format.h"
#include "tools/deskbake/deskbake_manifest.h"
#include "tools/deskbake/file_replacement.h"
#include "tools/deskbake/icon_folder_lock.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A temporary file of one of the folder's icons or of its manifest.
bool own_temporary(std::string_view name) {
  // ".a.info.Ab12Cd" stands for "a.info" and is ours; a name that is the icon suffix alone is not.
  const std::string_view target = replacement_target(name);
  return target == DESKBAKE_MANIFEST_NAME ||
         (target.size() > ICON_FILE_SUFFIX.size() && target.ends_with(ICON_FILE_SUFFIX));
}

}  // namespace

IconFolderLock::~IconFolderLock() {
  if (fd_ >= 0) close(fd_);
}

std::string IconFolderLock::take(const std::string& folder, std::FILE* err) {
  // Close-on-exec matters here: a program started by this process would otherwise inherit the
  // descriptor and could keep the folder locked after us.
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return folder + ": " + std::strerror(errno);
  const auto start = std::chrono::steady_clock::now();
  bool noted = false;
  // Tried again at short intervals rather than waited for in flock, so that a long wait can be
  // said while it lasts.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // A signal (EINTR) is treated like a busy lock: another try after the pause.
    if (errno != EWOULDBLOCK && errno != EINTR) return folder + ": " + std::strerror(errno);
    if (!noted && std::chrono::steady_clock::now() - start >=
                      std::chrono::milliseconds(ICON_FOLDER_WAIT_NOTE_MS)) {
      std::fprintf(err, "deskbake: %s: waiting for another deskbake run on it to end\n",
                   folder.c_str());
      noted = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

std::string remove_stale_temporaries(const std::string& folder) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return folder + ": " + std::strerror(errno);
  std::string failure;
  while (const dirent* item = readdir(dir.get())) {
    if (!own_temporary(item->d_name)) continue;
    struct stat about {};
    // A symbolic link is judged as itself, not by what it points to, and so is skipped.
    if (fstatat(dirfd(dir.get()), item->d_name, &about, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(about.st_mode)) {
      continue;
    }
    // A file already gone is the wanted result. Other failures do not stop the loop, but only the
    // first is reported.
    if (unlinkat(dirfd(dir.get()), item->d_name, 0) != 0 && errno != ENOENT && failure.empty()) {
      failure = folder + "/" + item->d_name + ": " + std::strerror(errno);
    }
  }
  return failure;
}
