// Desktop entries (outside files) through deskbake's reader and its command for the entry. The
// command must run the program the entry names and nothing else: it splits back into "exec", the
// program found for the Exec value's first word (an absolute path), then the entry's own words.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/deskbake/desktop_entries.h"
#include "tools/deskbake/entry_command.h"
#include "tools/deskbake/program_path.h"

namespace {

std::vector<std::string> split(const std::string& command) {
  gint count = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command.c_str(), &count, &argv, nullptr)) abort();
  std::vector<std::string> words(argv, argv + count);
  g_strfreev(argv);
  return words;
}

// The program the Exec value names, found again from the key file itself.
std::string named_program(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    abort();
  }
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  if (exec == nullptr) abort();
  gint count = 0;
  gchar** argv = nullptr;
  const bool split_ok = g_shell_parse_argv(exec, &count, &argv, nullptr);
  g_free(exec);
  if (!split_ok || count < 1) abort();
  std::string word;
  for (const char* c = argv[0]; *c != '\0'; ++c) {
    word.push_back(*c);
    if (c[0] == '%' && c[1] == '%') ++c;  // the one code a program word may hold
  }
  g_strfreev(argv);
  auto program = find_program(word);
  if (!program) abort();
  return *program;
}

}  // namespace

// Every input frees all it took. The sanitizer's default quarantine keeps 256 MiB of freed blocks
// from reuse, so each allocation landed on cold memory: the target ran at as little as a quarter
// of its speed while its memory grew by the quarantine's size. 16 MiB still holds the frees of
// hundreds of inputs, so a use after free within one input is caught all the same. ASAN_OPTIONS
// overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool path_set = [] {
    // A short search path keeps each lookup cheap and the outcome the same on every machine.
    return setenv("PATH", "/usr/bin:/bin", 1) == 0;
  }();
  if (!path_set || size > 8192) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  DesktopEntry entry;
  if (!parse_desktop_entry(text, {"TestDesk"}, entry).empty()) return 0;

  const std::string program = named_program(text);
  if (entry.program != program || program.empty() || program.front() != '/') abort();
  for (const bool terminal : {false, true}) {
    entry.terminal = terminal;
    std::vector<std::string> want = {"exec"};
    if (terminal) want.insert(want.end(), {"/usr/bin/xterm", "-e"});
    want.push_back(program);
    want.insert(want.end(), entry.exec_words.begin() + 1, entry.exec_words.end());
    if (split(entry_command(entry, "/usr/bin/xterm")) != want) abort();
  }
  return 0;
}
