#pragma once
// The record of the icons deskbake made in DIR/apps/: for each file its bake key and the size
// and modification time it was written with. A later run bakes again only what changed, and
// removes only files it made that nobody has changed since.
//
// The file, DIR/apps/deskbake.manifest, is text: a first line "deskbake manifest 1", then one
// line per icon, "KEY BYTES MTIME_NS NAME", NAME being the rest of the line.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

inline constexpr const char* DESKBAKE_MANIFEST_NAME = "deskbake.manifest";

struct ManifestEntry {
  std::string key;  // see bake_key.h
  std::int64_t bytes = 0;
  std::int64_t mtime_ns = 0;
};

// File name in DIR/apps/ -> what was written there.
using Manifest = std::map<std::string, ManifestEntry>;

// The manifest of the folder; empty when there is none or it is not one (nothing is then taken
// for deskbake's own), or it is larger than 64 MiB. Lines naming anything but a plain "*.info"
// file name are ignored.
Manifest manifest_read(const std::string& apps_dir);

// Writes the manifest through a temporary file renamed over the old one; the failure's text,
// "" for success.
std::string manifest_write(const std::string& apps_dir, const Manifest& manifest);

// The entry for a file just written with that key; none when the file cannot be examined.
std::optional<ManifestEntry> manifest_stamp(const std::string& path, const std::string& key);

// The file is there as it was written (same size and modification time).
bool manifest_file_intact(const std::string& path, const ManifestEntry& entry);
