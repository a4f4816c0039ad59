#pragma once
// The installed applications as the freedesktop desktop-entry rules find them: "applications/"
// below the user's data directory and each system data directory (GLib's XDG lookup with its
// defaults), subfolders included, IDs formed from the relative path, the first directory winning
// for an ID. Entries are read with GKeyFile.

#include <string>
#include <vector>

struct DesktopEntry {
  std::string id;    // "sub-name.desktop"
  std::string path;  // the file
  std::string name;  // localised
  std::vector<std::string> exec_words;
  std::string icon;  // the Icon value, "" for none
  bool terminal = false;
};

struct EntrySkip {
  std::string id;
  std::string reason;
};

struct EntryScan {
  std::vector<DesktopEntry> entries;  // in the order found
  std::vector<EntrySkip> skipped;
  int directories = 0;  // "applications" directories that could be read
};

// Scans the data directories (user first) for entries that are shown in the current desktop.
EntryScan scan_desktop_entries();

// The data directories in search order: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
std::vector<std::string> data_directories();
