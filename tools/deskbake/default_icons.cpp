/*
 * Fills the gaps in an icon directory with bundled default icons, going through the icon types one
 * by one. For each missing name it takes the first source folder whose copy loads, and copies that
 * through a temporary file. A failure is noted as text and the loop goes on, so one call reports
 * the trouble with each type.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "default_icons.h"
#include "file_replacement.h"
#include "icon_load_check.h"
#include "icons/icon_format.h"

namespace {

// Default icons are a few kilobytes; a bigger file is no default icon of ours.
constexpr std::size_t DEFAULT_ICON_MAX_BYTES = 1 << 20;

std::string copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return from + ": " + std::strerror(errno);
  std::string bytes;
  // One byte over the limit shows an oversized file without reading it whole: 1048576 bytes pass,
  // 1048577 are refused.
  bytes.resize(DEFAULT_ICON_MAX_BYTES + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Reaching the end early sets the eof and fail bits but not bad, so a short file is no error
  // here.
  if (in.bad()) return from + ": read error";
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > DEFAULT_ICON_MAX_BYTES) return from + ": too large for a default icon";
  FileReplacement file;
  if (std::string failure = file.open(to, 0644); !failure.empty()) return failure;
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  return file.commit();
}

}  // namespace

std::vector<std::string> install_default_icons(const std::string& icon_dir,
                                               const std::vector<std::string>& sources) {
  std::vector<std::string> failures;
  for (const char* type : ICON_TYPE_NAMES) {
    const std::string name = std::string("def_") + type + ".info";
    const std::string target = icon_dir + "/" + name;
    struct stat about {};
    // Because lstat does not follow links, even a dangling link counts as present and is left
    // alone.
    if (lstat(target.c_str(), &about) == 0) continue;
    if (errno != ENOENT) {
      failures.push_back(target + ": " + std::strerror(errno));
      continue;
    }
    std::string source;
    for (const std::string& folder : sources) {
      if (deskbake_icon_loads(folder + "/" + name)) {
        source = folder + "/" + name;
        break;
      }
    }
    if (source.empty()) {
      std::string where;
      for (const std::string& folder : sources) where += (where.empty() ? "" : ", ") + folder;
      failures.push_back(name + ": no default icon that loads in " + where);
      continue;
    }
    if (std::string failure = copy_file(source, target); !failure.empty()) {
      failures.push_back(failure);
    }
  }
  return failures;
}
