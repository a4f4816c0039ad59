/*
 * Collects icon theme names from the GTK and GSettings configuration and settles on one for the
 * run. Three readers each return a plain string in which empty means that the source names no
 * theme. configured_icon_themes calls them in order of precedence, drops the empty answers and
 * pairs each name with its source. choose_icon_theme walks that list and stops at the first
 * installed theme, so the order of the list decides the result.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tools/common/outside_file.h"
#include "tools/deskbake/theme_settings.h"

namespace {

constexpr const char* THEME_KEY = "gtk-icon-theme-name";
constexpr const char* FALLBACK_THEME = "hicolor";
// Far more than any settings file holds: a larger one is not read.
constexpr std::size_t SETTINGS_MAX_BYTES = std::size_t{1} << 20;

// Takes ownership of a GLib string and frees it. Null, which GLib returns for a missing key,
// becomes the empty string.
std::string take_string(gchar* text) {
  std::string value = text != nullptr ? text : "";
  g_free(text);
  return value;
}

// GTK writes the value bare or in double quotes.
std::string unquoted(std::string value) {
  // The size test keeps a lone quote from counting as both ends. A quoted "hicolor" has 9
  // characters, so substr(1, 7) leaves the bare name.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string from_settings_ini(const std::string& path) {
  const std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(),
                                                                   g_key_file_free);
  std::string text;
  // A failed read skips the parse, and either failure gives the same empty result as a missing
  // key.
  if (outside_file_read(path.c_str(), SETTINGS_MAX_BYTES, text) != 0 ||
      !g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return {};
  }
  return unquoted(take_string(g_key_file_get_string(file.get(), "Settings", THEME_KEY, nullptr)));
}

// GTK 2's resource file through GLib's scanner (the lexer that format was made for): the last
// top-level `gtk-icon-theme-name = "NAME"` wins, as later settings override earlier ones.
std::string from_gtkrc(const std::string& path) {
  int error = 0;
  const int fd = outside_file_open(path.c_str(), error);
  if (fd < 0) return {};
  const std::unique_ptr<GScanner, decltype(&g_scanner_destroy)> scanner(g_scanner_new(nullptr),
                                                                        g_scanner_destroy);
  // GLib's default identifier characters lack the hyphen, so without these sets
  // gtk-icon-theme-name would be split at its first hyphen and never match THEME_KEY.
  scanner->config->cset_identifier_first = const_cast<gchar*>(G_CSET_a_2_z G_CSET_A_2_Z "_");
  scanner->config->cset_identifier_nth =
      const_cast<gchar*>(G_CSET_a_2_z G_CSET_A_2_Z G_CSET_DIGITS "-_");
  scanner->config->scan_identifier_1char = TRUE;
  g_scanner_input_file(scanner.get(), fd);
  std::string name;
  int depth = 0;
  // An error token ends the loop just as the end of the file does, so a name found before the bad
  // spot is still returned.
  for (GTokenType token = g_scanner_get_next_token(scanner.get());
       token != G_TOKEN_EOF && token != G_TOKEN_ERROR;
       token = g_scanner_get_next_token(scanner.get())) {
    if (token == G_TOKEN_LEFT_CURLY) ++depth;
    if (token == G_TOKEN_RIGHT_CURLY && depth > 0) --depth;
    // The token type is tested first because v_identifier is a union member that holds a string
    // only for identifier tokens. A depth above 0 means the setting stands inside a braced block
    // and does not count.
    if (token != G_TOKEN_IDENTIFIER || depth != 0 ||
        std::string_view(scanner->value.v_identifier) != THEME_KEY) {
      continue;
    }
    // Only peeks, so a token other than the equal sign stays for the loop, which must still count
    // it if it is a brace.
    if (g_scanner_peek_next_token(scanner.get()) != G_TOKEN_EQUAL_SIGN) continue;
    g_scanner_get_next_token(scanner.get());
    if (g_scanner_get_next_token(scanner.get()) == G_TOKEN_STRING) {
      // Copied at once, since the scanner frees its value when it reads the next token.
      name = scanner->value.v_string;
    }
  }
  // The scanner reads from the descriptor but does not own it, so it is closed by hand.
  close(fd);
  return name;
}

// Where the schema is installed; a missing schema or key is no error.
std::string from_gsettings(std::string& source) {
  constexpr const char* SCHEMA = "org.gnome.desktop.interface";
  constexpr const char* KEY = "icon-theme";
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  if (schemas == nullptr) return {};
  const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
      g_settings_schema_source_lookup(schemas, SCHEMA, TRUE), g_settings_schema_unref);
  // GSettings aborts the program on an unknown schema or key, so both are checked before the
  // settings object is made.
  if (!schema || !g_settings_schema_has_key(schema.get(), KEY)) return {};
  const std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(
      g_settings_new_full(schema.get(), nullptr, nullptr), g_object_unref);
  // Null when the user has not set the key. The string read below is then the default, and the
  // source text says so.
  GVariant* user = g_settings_get_user_value(settings.get(), KEY);
  source = std::string("GSettings ") + SCHEMA + " " + KEY;
  if (user != nullptr) {
    g_variant_unref(user);
  } else {
    source += ", its default";
  }
  return take_string(g_settings_get_string(settings.get(), KEY));
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

std::vector<ThemeSetting> configured_icon_themes() {
  std::vector<ThemeSetting> found;
  const auto add = [&found](std::string name, std::string source) {
    if (!name.empty()) found.push_back({std::move(name), std::move(source)});
  };
  // The user's folder goes in first because choose_icon_theme takes the first installed name.
  std::vector<std::string> config_dirs = {g_get_user_config_dir()};
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir != nullptr; ++dir) {
    config_dirs.emplace_back(*dir);
  }
  for (const std::string& dir : config_dirs) {
    const std::string path = dir + "/gtk-3.0/settings.ini";
    add(from_settings_ini(path), path);
  }
  const std::string gtkrc = std::string(g_get_home_dir()) + "/.gtkrc-2.0";
  add(from_gtkrc(gtkrc), gtkrc);
  std::string source;
  // A statement of its own: the call fills source, and as an argument of add it might run only
  // after source had been moved from.
  std::string name = from_gsettings(source);
  add(std::move(name), std::move(source));
  return found;
}

std::string choose_icon_theme(const std::string& requested, const IconSearchPaths& paths,
                              std::FILE* err) {
  // A requested theme that is not installed is reported but does not end the run; the configured
  // themes are tried next.
  if (!requested.empty()) {
    if (icon_theme_installed(paths, requested)) return requested;
    std::fprintf(err, "deskbake: -theme %s: not installed; the installed themes: %s\n",
                 requested.c_str(), joined(installed_icon_themes(paths)).c_str());
  }
  for (const ThemeSetting& setting : configured_icon_themes()) {
    if (icon_theme_installed(paths, setting.name)) {
      std::fprintf(err, "deskbake: icon theme %s (from %s)\n", setting.name.c_str(),
                   setting.source.c_str());
      return setting.name;
    }
    std::fprintf(err, "deskbake: icon theme %s (from %s) is not installed\n", setting.name.c_str(),
                 setting.source.c_str());
  }
  // The last resort is returned without asking whether it is installed.
  std::fprintf(err, "deskbake: icon theme %s (none configured)\n", FALLBACK_THEME);
  return FALLBACK_THEME;
}
