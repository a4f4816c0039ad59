/*
 * Prepares the application lines for output in three steps: clean each label, tell equal labels
 * apart and sort, then join the lines up to a size limit. Labels should be cleaned before
 * ordering, since cleaning can make two of them equal.
 */
#include <glib.h>

#include <algorithm>
#include <map>

#include "formats/config_line/config_line.h"
#include "tools/deskbake/desktop_lines.h"

namespace {

std::string case_folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  std::string key = folded != nullptr ? folded : text;
  g_free(folded);
  return key;
}

}  // namespace

std::string deskbake_label(std::string name) {
  std::vector<std::size_t> open;  // "(" not closed yet
  for (std::size_t at = 0; at < name.size(); ++at) {
    char& c = name[at];
    if (c == '(') {
      open.push_back(at);
    } else if (c == ')') {
      c = ']';
      if (!open.empty()) {
        // The innermost open parenthesis is the partner, so "A (b (c))" becomes "A [b [c]]", while
        // "a) (b" becomes "a] (b".
        name[open.back()] = '[';
        open.pop_back();
      }
    } else if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return name;
}

void order_desktop_lines(std::vector<DesktopLine>& lines) {
  std::map<std::string, int> uses;
  // Counted in full before any label changes, so the first of two equal labels gets its ID as
  // well.
  for (const DesktopLine& line : lines) ++uses[line.label];
  for (DesktopLine& line : lines) {
    if (uses[line.label] > 1) line.label += " [" + line.id + "]";
    // Folded after the ID is added, so the key matches the final label.
    line.sort_key = case_folded(line.label);
  }
  std::sort(lines.begin(), lines.end(), [](const DesktopLine& a, const DesktopLine& b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    if (a.label != b.label) return a.label < b.label;
    return a.id < b.id;
  });
}

std::string desktop_config_text(const std::vector<DesktopLine>& lines, std::size_t max_bytes,
                                std::size_t& fitting) {
  std::string text;
  fitting = 0;
  for (const DesktopLine& line : lines) {
    const std::string one = config_line_text(line.label, line.icon, line.command);
    // Stops at the first line that does not fit. With lines of 60, 50 and 10 bytes and a limit of
    // 100, `fitting` is 1 even though the third would fit.
    if (text.size() + one.size() > max_bytes) break;
    text += one;
    ++fitting;
  }
  return text;
}
