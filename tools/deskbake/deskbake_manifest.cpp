/*
 * Turns the manifest into text and back, and compares files on disk with its entries. Reading
 * never reports an error: an unreadable file or a wrong first line gives an empty manifest, and a
 * malformed line is dropped alone, so its icon merely counts as unrecorded. The stamp taken after
 * a write and the later intactness test share one function, so both measure size and time alike.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "formats/icon/icon_format.h"
#include "tools/common/outside_file.h"
#include "tools/deskbake/deskbake_manifest.h"
#include "tools/deskbake/file_replacement.h"

namespace {

constexpr const char* HEADER = "deskbake manifest 1";
constexpr std::size_t MANIFEST_MAX_BYTES = std::size_t{64} << 20;

// A name the folder can hold as it stands: no '/', no control byte (a NUL would cut the path
// short of its ".info"), not hidden, and an icon's.
bool plain_icon_name(const std::string& name) {
  // Compared as unsigned char: where char is signed, the bytes of a UTF-8 name would be negative
  // and pass for control bytes.
  const bool plain_bytes = std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '/';
  });
  return plain_bytes && name.size() > ICON_FILE_SUFFIX.size() && name.ends_with(ICON_FILE_SUFFIX) &&
         name.front() != '.';
}

}  // namespace

Manifest manifest_read(const std::string& apps_dir) {
  Manifest manifest;
  const std::string path = apps_dir + "/" + DESKBAKE_MANIFEST_NAME;
  // Far more than any desktop's icons need: a larger file is not one of ours.
  std::string text;
  if (outside_file_read(path.c_str(), MANIFEST_MAX_BYTES, text) != 0) return manifest;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != HEADER) return manifest;
  while (std::getline(in, line)) {
    // KEY BYTES MTIME_NS NAME
    std::size_t at[3];
    std::size_t from = 0;
    bool whole = true;
    // Only the first three spaces separate fields, so a name may hold spaces: "ab12 2048 1700 my
    // app.info" has them at 4, 9 and 14, and the name starts at 15.
    for (std::size_t& space : at) {
      space = line.find(' ', from);
      if (space == std::string::npos) {
        whole = false;
        break;
      }
      from = space + 1;
    }
    if (!whole) continue;
    ManifestEntry entry;
    entry.key = line.substr(0, at[0]);
    char* end = nullptr;
    const std::string bytes = line.substr(at[0] + 1, at[1] - at[0] - 1);
    const std::string mtime = line.substr(at[1] + 1, at[2] - at[1] - 1);
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // reject a good line.
    errno = 0;
    entry.bytes = std::strtoll(bytes.c_str(), &end, 10);
    // An empty field, from two adjoining spaces, would otherwise read as a valid 0.
    if (bytes.empty() || *end != '\0' || errno != 0) continue;
    entry.mtime_ns = std::strtoll(mtime.c_str(), &end, 10);
    if (mtime.empty() || *end != '\0' || errno != 0) continue;
    std::string name = line.substr(at[2] + 1);
    if (entry.key.empty() || !plain_icon_name(name)) continue;
    // When a name occurs twice, the later line wins.
    manifest[std::move(name)] = std::move(entry);
  }
  return manifest;
}

std::string manifest_write(const std::string& apps_dir, const Manifest& manifest) {
  FileReplacement file;
  if (std::string failure = file.open(apps_dir + "/" + DESKBAKE_MANIFEST_NAME, 0644);
      !failure.empty()) {
    return failure;
  }
  std::fprintf(file.stream(), "%s\n", HEADER);
  for (const auto& [name, entry] : manifest) {
    std::fprintf(file.stream(), "%s %" PRId64 " %" PRId64 " %s\n", entry.key.c_str(), entry.bytes,
                 entry.mtime_ns, name.c_str());
  }
  return file.commit();
}

std::optional<ManifestEntry> manifest_stamp(const std::string& path, const std::string& key) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  ManifestEntry entry;
  entry.key = key;
  entry.bytes = status.st_size;
  // Widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give 2000000005.
  entry.mtime_ns = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  return entry;
}

// The key is not compared, only copied into the fresh stamp; a caller that cares whether the
// settings or picture changed must compare keys itself. A missing or non-regular file is not
// intact.
bool manifest_file_intact(const std::string& path, const ManifestEntry& entry) {
  const auto now = manifest_stamp(path, entry.key);
  return now && now->bytes == entry.bytes && now->mtime_ns == entry.mtime_ns;
}
