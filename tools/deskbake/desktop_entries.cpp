#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "desktop_entries.h"
#include "exec_command.h"

namespace {

constexpr const char* GROUP = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string take_string(gchar* text) {
  if (text == nullptr) return {};
  std::string copy = text;
  g_free(text);
  return copy;
}

std::vector<std::string> string_list(GKeyFile* file, const char* key) {
  std::vector<std::string> items;
  gsize count = 0;
  gchar** list = g_key_file_get_string_list(file, GROUP, key, &count, nullptr);
  if (list == nullptr) return items;
  for (gsize k = 0; k < count; ++k) items.emplace_back(list[k]);
  g_strfreev(list);
  return items;
}

bool boolean_key(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, GROUP, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

std::vector<std::string> current_desktops() {
  std::vector<std::string> names;
  const char* value = g_getenv("XDG_CURRENT_DESKTOP");
  if (value == nullptr) return names;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (!name.empty()) names.emplace_back(name);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return names;
}

bool lists_any(const std::vector<std::string>& list, const std::vector<std::string>& names) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) {
    return std::find(names.begin(), names.end(), item) != names.end();
  });
}

bool program_exists(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
           !g_file_test(program.c_str(), G_FILE_TEST_IS_DIR);
  }
  return !take_string(g_find_program_in_path(program.c_str())).empty();
}

// Reads one entry; the reason when it is not shown.
std::string read_entry(const std::string& path, const std::vector<std::string>& desktops,
                       DesktopEntry& entry) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
    std::string reason = std::string("not a desktop entry: ") + error->message;
    g_error_free(error);
    return reason;
  }
  if (!g_key_file_has_group(file.get(), GROUP)) return "no [Desktop Entry] group";
  const std::string type = take_string(g_key_file_get_string(file.get(), GROUP, "Type", nullptr));
  if (type != "Application") return "Type=" + type + ", not Application";
  if (boolean_key(file.get(), "Hidden")) return "Hidden=true";
  if (boolean_key(file.get(), "NoDisplay")) return "NoDisplay=true";
  const std::string try_exec =
      take_string(g_key_file_get_string(file.get(), GROUP, "TryExec", nullptr));
  if (!try_exec.empty() && !program_exists(try_exec)) return "TryExec " + try_exec + " not found";
  if (g_key_file_has_key(file.get(), GROUP, "OnlyShowIn", nullptr) &&
      !lists_any(string_list(file.get(), "OnlyShowIn"), desktops)) {
    return "OnlyShowIn does not list the current desktop";
  }
  if (lists_any(string_list(file.get(), "NotShowIn"), desktops)) {
    return "NotShowIn lists the current desktop";
  }
  entry.name =
      take_string(g_key_file_get_locale_string(file.get(), GROUP, "Name", nullptr, nullptr));
  if (entry.name.empty()) return "no Name";
  const std::string exec = take_string(g_key_file_get_string(file.get(), GROUP, "Exec", nullptr));
  if (exec.empty()) return "no Exec";
  std::string why;
  auto words = exec_words(exec, why);
  if (!words) return "Exec cannot be split into words: " + why;
  entry.exec_words = std::move(*words);
  entry.icon =
      take_string(g_key_file_get_locale_string(file.get(), GROUP, "Icon", nullptr, nullptr));
  entry.terminal = boolean_key(file.get(), "Terminal");
  entry.path = path;
  return {};
}

}  // namespace

std::vector<std::string> data_directories() {
  std::vector<std::string> directories = {g_get_user_data_dir()};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    directories.emplace_back(*dir);
  }
  return directories;
}

EntryScan scan_desktop_entries() {
  namespace fs = std::filesystem;
  EntryScan scan;
  std::set<std::string> seen;
  const std::vector<std::string> desktops = current_desktops();
  for (const std::string& data : data_directories()) {
    const fs::path root = fs::path(data) / "applications";
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) continue;
    ++scan.directories;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      if (it->path().extension() == ".desktop" && it->is_regular_file(error)) {
        files.push_back(it->path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string id = file.lexically_relative(root).string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (!seen.insert(id).second) continue;
      DesktopEntry entry;
      entry.id = id;
      const std::string reason = read_entry(file.string(), desktops, entry);
      if (reason.empty()) {
        scan.entries.push_back(std::move(entry));
      } else {
        scan.skipped.push_back({id, reason});
      }
    }
  }
  return scan;
}
