/*
 * Keeps the exclusion items and, at the same index in a second vector, whether each has matched an
 * entry. Lists are added first, then entries are tested, and only after that does the list of
 * unused items mean anything.
 */
#include <algorithm>

#include "tools/deskbake/entry_exclusion.h"

void EntryExclusion::add_list(std::string_view list) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // Repeats are dropped: "Game,,Settings,Game" leaves Game and Settings.
    if (!item.empty() && std::find(items_.begin(), items_.end(), item) == items_.end()) {
      items_.emplace_back(item);
      used_.push_back(false);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

bool EntryExclusion::excludes(const DesktopEntry& entry) {
  bool excluded = false;
  for (std::size_t k = 0; k < items_.size(); ++k) {
    const std::string& item = items_[k];
    if (item == entry.id || std::find(entry.categories.begin(), entry.categories.end(), item) !=
                                entry.categories.end()) {
      // The loop goes on after a match so that each matching item is marked, not just the first.
      used_[k] = true;
      excluded = true;
    }
  }
  return excluded;
}

std::vector<std::string> EntryExclusion::unused() const {
  std::vector<std::string> items;
  for (std::size_t k = 0; k < items_.size(); ++k) {
    if (!used_[k]) items.push_back(items_[k]);
  }
  return items;
}
