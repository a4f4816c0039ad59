#pragma once
// One deskbake run at a time on an icon folder: a run holds an flock on the folder itself from
// before it reads a manifest until it ends, so that no run removes an icon that another has just
// found unchanged. Under the lock no other run is writing there, so the temporary files of runs
// that were killed halfway are stale, and removed.

#include <cstdio>
#include <string>

class IconFolderLock {
 public:
  IconFolderLock() = default;
  IconFolderLock(const IconFolderLock&) = delete;
  IconFolderLock& operator=(const IconFolderLock&) = delete;
  ~IconFolderLock();  // the lock ends with the object (or the process)

  // Locks the folder, waiting for as long as another run holds it; a wait longer than
  // ICON_FOLDER_WAIT_NOTE_MS is said once on `err`. "" on success, else the failure's text.
  std::string take(const std::string& folder, std::FILE* err);

 private:
  int fd_ = -1;
};

inline constexpr int ICON_FOLDER_WAIT_NOTE_MS = 1500;

// Removes from the folder the temporary files (file_replacement.h) of its icons ("*.info") and
// of its manifest, regular files only; the first failure's text, "" for none.
std::string remove_stale_temporaries(const std::string& folder);
