/*
 * Fills an icon folder with the default icons it lacks: for each icon type it tests the target
 * name, then copies the first source file that loads. Trouble with one type becomes a text in the
 * returned list and the loop moves on. A separate path comparison decides whether the build's icon
 * folder may serve as a source.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/icon/icon_format.h"
#include "tools/common/outside_file.h"
#include "tools/deskbake/default_icons.h"
#include "tools/deskbake/file_replacement.h"
#include "tools/deskbake/icon_load_check.h"

namespace {

// Default icons are a few kilobytes; a bigger file is no default icon of ours.
constexpr std::size_t DEFAULT_ICON_MAX_BYTES = 1 << 20;

std::string copy_file(const std::string& from, const std::string& to) {
  std::string bytes;
  if (const int error = outside_file_read(from.c_str(), DEFAULT_ICON_MAX_BYTES, bytes);
      error != 0) {
    return from + ": " +
           (error == OUTSIDE_FILE_TOO_LARGE ? "too large for a default icon"
                                            : outside_file_message(error));
  }
  // Opened only once the whole source is in memory, so a failed read leaves the target untouched.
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
    const std::string name = std::string("def_") + type + std::string(ICON_FILE_SUFFIX);
    const std::string target = icon_dir + "/" + name;
    struct stat about {};
    // lstat rather than stat: a symbolic link counts as present even when it leads nowhere, so it
    // is not replaced.
    if (lstat(target.c_str(), &about) == 0) continue;
    if (errno != ENOENT) {
      failures.push_back(target + ": " + std::strerror(errno));
      continue;
    }
    std::string source;
    for (const std::string& folder : sources) {
      // A file that is there but does not load is passed over in favour of the next folder's.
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

std::string default_icons_of_build(const std::string& self) {
  const std::unique_ptr<char, decltype(&std::free)> built(realpath(DESKBAKE_BUILD_PROGRAM, nullptr),
                                                          std::free);
  // built is null when the path does not resolve, as when the build tree is gone. self is compared
  // as text with a link-free path, so it must be resolved too.
  if (!built || self.empty() || self != built.get()) return {};
  return DESKBAKE_BUILD_ICON_DIR;
}
