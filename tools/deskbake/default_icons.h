#pragma once
// The default icons (def_<type>.info, one per icon type) in the window manager's icon directory,
// where runicons falls back to def_tool.info for a line whose icon does not load. deskbake copies
// each one that is missing there from the first source folder that has it in a form the loader
// takes; files already there are left as they are.

#include <string>
#include <vector>

// "def_tool.info": the default icon of runicons' fallback, which deskbake also names itself.
inline constexpr const char* DESKBAKE_TOOL_ICON = "def_tool.info";

// Copies the missing default icons into icon_dir; the failures' texts, none when every default
// icon is there afterwards.
std::vector<std::string> install_default_icons(const std::string& icon_dir,
                                               const std::vector<std::string>& sources);

// The build tree's default icons when `self` (the running deskbake's own file) is the deskbake
// this build made, which runs before anything is installed; "" for any other, an installed
// deskbake looking only in its own library directory.
std::string default_icons_of_build(const std::string& self);
