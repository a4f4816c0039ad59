/*
 * Walks the applications folders, turns each file into an ID, reads it and sorts it into entries,
 * skipped or failures. The scan owns the set of seen IDs and the result; the helpers below append
 * to its lists or hand back a value. Folder listing, size-capped reading and parsing are separate
 * steps, so a file may disappear between them. The parser reports through its return text: empty
 * means the entry is shown, otherwise the text becomes the skip reason.
 */
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "tools/common/outside_file.h"
#include "tools/common/text_quote.h"
#include "tools/deskbake/desktop_entries.h"
#include "tools/deskbake/exec_command.h"
#include "tools/deskbake/program_path.h"

namespace {

constexpr const char* GROUP = "Desktop Entry";

// Lets unique_ptr release the key file on each of the parser's many early returns.
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// Takes over a string GLib allocated and frees it after copying. Null becomes "", so callers
// cannot tell a missing key from an empty one.
std::string take_string(gchar* text) {
  if (text == nullptr) return {};
  std::string copy = text;
  g_free(text);
  return copy;
}

// An absent key gives an empty list; the caller that must tell the two apart asks
// g_key_file_has_key first.
std::vector<std::string> string_list(GKeyFile* file, const char* key) {
  std::vector<std::string> items;
  gsize count = 0;
  gchar** list = g_key_file_get_string_list(file, GROUP, key, &count, nullptr);
  if (list == nullptr) return items;
  for (gsize k = 0; k < count; ++k) items.emplace_back(list[k]);
  g_strfreev(list);
  return items;
}

// An absent key and a value that is not a boolean both set the error and count as false, so a
// malformed Hidden does not hide an entry.
bool boolean_key(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, GROUP, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

// Compares whole names, case included. If either list is empty the answer is false.
bool lists_any(const std::vector<std::string>& list, const std::vector<std::string>& names) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) {
    return std::find(names.begin(), names.end(), item) != names.end();
  });
}

struct EntryFile {
  enum class Outcome { read, vanished, too_large, failed } outcome = Outcome::failed;
  std::string text;
  std::string reason;  // for `failed`
};

// Reads one entry file whole, refusing it past the cap.
EntryFile read_entry_file(const std::string& path) {
  EntryFile file;
  const int error = outside_file_read(path.c_str(), DESKTOP_ENTRY_MAX_BYTES, file.text);
  if (error == 0) {
    file.outcome = EntryFile::Outcome::read;
  } else if (error == OUTSIDE_FILE_TOO_LARGE) {
    file.outcome = EntryFile::Outcome::too_large;
  } else {
    // ENOENT means the file was listed but gone by the time it was opened; the scan passes over
    // that without a report.
    file.outcome = error == ENOENT ? EntryFile::Outcome::vanished : EntryFile::Outcome::failed;
    file.reason = outside_file_message(error);
  }
  return file;
}

// Not-a-directory counts too: it is what a path gives when one of its parents is a plain file.
bool missing(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Lists the entry files below `folder`, one folder open at a time. Only real folders are entered
// (a link to a folder could lead in a circle); a folder or file that cannot be looked at is a
// failure, one that vanished meanwhile is not.
void list_entry_files(const std::filesystem::path& folder,
                      std::vector<std::filesystem::path>& files,
                      std::vector<ScanFailure>& failures) {
  namespace fs = std::filesystem;
  std::vector<fs::path> subfolders;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    // symlink_status does not follow links, which keeps linked folders out. The later status call
    // does follow them, so a link to a regular .desktop file is listed.
    if (fs::is_directory(it->symlink_status(status_error))) {
      subfolders.push_back(it->path());
    } else if (!status_error && it->path().extension() == ".desktop" &&
               fs::is_regular_file(it->status(status_error))) {
      files.push_back(it->path());
    }
    // A link whose target is gone ends up here as missing and is passed over; a denied lookup,
    // say, is recorded.
    if (status_error && !missing(status_error)) {
      failures.push_back({it->path().string(), status_error.message()});
    }
  }
  // Covers both a folder that would not open and a listing that broke off. Files found before the
  // break stay in the list, but the subfolders are not entered.
  if (error) {
    if (!missing(error)) failures.push_back({folder.string(), error.message()});
    return;
  }
  // Directory order is unspecified. The caller sorts the files itself, so this settles the order
  // in which subfolders report failures.
  std::sort(subfolders.begin(), subfolders.end());
  for (const fs::path& subfolder : subfolders) list_entry_files(subfolder, files, failures);
}

}  // namespace

std::vector<std::string> desktop_names(std::string_view list) {
  std::vector<std::string> names;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (!name.empty()) names.emplace_back(name);
    // Needed before the next step: npos + 1 wraps to 0, which would remove nothing and loop
    // forever. "A::B" gives A and B.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return names;
}

std::vector<std::string> current_desktops() {
  const char* value = g_getenv("XDG_CURRENT_DESKTOP");
  return value == nullptr ? std::vector<std::string>{} : desktop_names(value);
}

// The checks run from cheap refusals to program lookups, and the first that fails gives the
// reason. Fields are filled along the way, so after a refusal `entry` may already hold a name and
// must not be used.
std::string parse_desktop_entry(std::string_view text, const std::vector<std::string>& desktops,
                                DesktopEntry& entry) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    std::string reason = std::string("not a desktop entry: ") + error->message;
    g_error_free(error);
    return reason;
  }
  if (!g_key_file_has_group(file.get(), GROUP)) return "no [Desktop Entry] group";
  // Hidden=true deletes the entry whatever else it holds: a user's override may hold nothing else.
  if (boolean_key(file.get(), "Hidden")) return "Hidden=true";
  const std::string type = take_string(g_key_file_get_string(file.get(), GROUP, "Type", nullptr));
  if (type != "Application") return "Type=" + type + ", not Application";
  if (boolean_key(file.get(), "NoDisplay")) return "NoDisplay=true";
  const std::string try_exec =
      take_string(g_key_file_get_string(file.get(), GROUP, "TryExec", nullptr));
  if (!try_exec.empty() && !find_program(try_exec)) return "TryExec " + try_exec + " not found";
  // Presence is tested apart from content: without the key the entry is shown everywhere, with an
  // empty list nowhere. NotShowIn needs no such test, since an empty list matches nothing. With no
  // current desktop, an entry that has OnlyShowIn is refused.
  if (g_key_file_has_key(file.get(), GROUP, "OnlyShowIn", nullptr) &&
      !lists_any(string_list(file.get(), "OnlyShowIn"), desktops)) {
    return "OnlyShowIn does not list the current desktop";
  }
  if (lists_any(string_list(file.get(), "NotShowIn"), desktops)) {
    return "NotShowIn lists the current desktop";
  }
  // A null locale means the current one, with the untranslated value as fallback. The name has to
  // be known before Exec is split, because %c expands to it.
  entry.name =
      take_string(g_key_file_get_locale_string(file.get(), GROUP, "Name", nullptr, nullptr));
  if (entry.name.empty()) return "no Name";
  const std::string exec = take_string(g_key_file_get_string(file.get(), GROUP, "Exec", nullptr));
  if (exec.empty()) return "no Exec";
  std::string why;
  auto words = exec_words(exec, entry.name, why);
  if (!words) return "Exec " + why;
  auto program = find_program(words->front());
  if (!program) return "program " + quote_text(words->front()) + " not found";
  // Moved only after the lookup above has used the first word. That word stays as written;
  // entry_command later replaces it with `program`.
  entry.exec_words = std::move(*words);
  entry.program = std::move(*program);
  entry.categories = string_list(file.get(), "Categories");
  entry.icon =
      take_string(g_key_file_get_locale_string(file.get(), GROUP, "Icon", nullptr, nullptr));
  entry.terminal = boolean_key(file.get(), "Terminal");
  return {};
}

// The order decides which file wins an ID in the scan, so the user's directory has to come first.
std::vector<std::string> data_directories() {
  std::vector<std::string> directories = {g_get_user_data_dir()};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    directories.emplace_back(*dir);
  }
  return directories;
}

EntryScan scan_desktop_entries(const std::vector<std::string>& desktops) {
  namespace fs = std::filesystem;
  EntryScan scan;
  std::set<std::string> seen;
  for (const std::string& data : data_directories()) {
    const fs::path root = fs::path(data) / "applications";
    std::error_code error;
    if (!fs::is_directory(root, error)) {
      // A data directory without an applications folder is normal and goes unreported.
      if (error && !missing(error)) scan.failures.push_back({root.string(), error.message()});
      continue;
    }
    std::vector<fs::path> files;
    const std::size_t failures_before = scan.failures.size();
    list_entry_files(root, files, scan.failures);
    // Counted only if the listing added no failure: one unreadable subfolder leaves the directory
    // uncounted, though the files found in it are still read.
    if (scan.failures.size() == failures_before) ++scan.directories;
    // Two paths in one root can form the same ID. Paths compare by component, so "a/b.desktop"
    // sorts before "a-b.desktop" and takes the ID "a-b.desktop" on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string id = file.lexically_relative(root).string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The ID is claimed before the file is read. A user's entry that is hidden, too large or
      // unreadable therefore still masks the system entry of the same ID.
      if (!seen.insert(id).second) continue;
      DesktopEntry entry;
      entry.id = id;
      entry.path = file.string();
      const EntryFile entry_file = read_entry_file(entry.path);
      if (entry_file.outcome == EntryFile::Outcome::too_large) {
        scan.skipped.push_back(
            {id, "larger than " + std::to_string(DESKTOP_ENTRY_MAX_BYTES) + " bytes"});
      } else if (entry_file.outcome == EntryFile::Outcome::failed) {
        scan.failures.push_back({entry.path, entry_file.reason});
      }
      if (entry_file.outcome != EntryFile::Outcome::read) continue;
      const std::string reason = parse_desktop_entry(entry_file.text, desktops, entry);
      if (reason.empty()) {
        scan.entries.push_back(std::move(entry));
      } else {
        scan.skipped.push_back({id, reason});
      }
    }
  }
  return scan;
}
