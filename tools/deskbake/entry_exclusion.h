#pragma once
// -exclude: entries left out by freedesktop category ("Settings") or desktop-file ID
// ("org.gnome.Settings.desktop"), the items given as comma-separated lists.

#include <string>
#include <string_view>
#include <vector>

#include "tools/deskbake/desktop_entries.h"

class EntryExclusion {
 public:
  // Adds the items of one list; empty items are ignored.
  void add_list(std::string_view list);
  bool empty() const { return items_.empty(); }
  // Whether the entry's ID or one of its categories is an item (case matters, as in the entries).
  bool excludes(const DesktopEntry& entry);
  // The items that left nothing out so far, in the order given.
  std::vector<std::string> unused() const;

 private:
  std::vector<std::string> items_;
  std::vector<bool> used_;
};
