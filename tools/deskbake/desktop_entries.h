#pragma once
// The installed applications as the freedesktop desktop-entry rules find them: "applications/"
// below the user's data directory and each system data directory (GLib's XDG lookup with its
// defaults), subfolders included, IDs formed from the relative path, the first directory winning
// for an ID. Entries are read with GKeyFile.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct DesktopEntry {
  std::string id;                       // "sub-name.desktop"
  std::string path;                     // the file
  std::string name;                     // localised
  std::vector<std::string> exec_words;  // the program word as written, then the arguments
  std::string program;                  // the program word found: an absolute path
  std::vector<std::string> categories;
  std::string icon;  // the Icon value, "" for none
  bool terminal = false;
};

struct EntrySkip {
  std::string id;
  std::string reason;
};

// A folder or an entry that could not be read: the path and the reason.
struct ScanFailure {
  std::string path;
  std::string reason;
};

struct EntryScan {
  std::vector<DesktopEntry> entries;  // in the order found
  std::vector<EntrySkip> skipped;
  std::vector<ScanFailure> failures;
  int directories = 0;  // "applications" directories that could be read
};

// An entry file larger than this is skipped unread.
inline constexpr std::size_t DESKTOP_ENTRY_MAX_BYTES = 1 << 20;

// Scans the data directories (user first) for entries that are shown in the given desktops (as
// OnlyShowIn and NotShowIn name them).
EntryScan scan_desktop_entries(const std::vector<std::string>& desktops);

// The data directories in search order: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
std::vector<std::string> data_directories();

// The desktops of a colon-separated list, as $XDG_CURRENT_DESKTOP holds them; empty names are
// left out.
std::vector<std::string> desktop_names(std::string_view list);

// The desktops named in $XDG_CURRENT_DESKTOP; none when it is not set.
std::vector<std::string> current_desktops();

// Reads one entry from its text (every field but `id` and `path`) for the given current
// desktops; "" when it is shown, else the reason it is not.
std::string parse_desktop_entry(std::string_view text, const std::vector<std::string>& desktops,
                                DesktopEntry& entry);
