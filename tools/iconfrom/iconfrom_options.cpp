/*
 * Fills an IconfromOptions from the command line. tool_options_read gets the option table and the
 * take lambda, which stores one option's value or returns false with a fault text; the picture
 * name is checked afterwards. Values go straight into the caller's options, so a failed parse can
 * leave them partly changed.
 */
#include "converter/iconbake_options.h"
#include "tools/common/tool_options.h"
#include "tools/iconfrom/iconfrom_options.h"

namespace {

// Links the table rows to the cases in take. A new option needs a case as well as a row, since
// take returns true for an id it has no case for.
enum Option { FS, FLOYD, NOFS, NOFLOYD, MAP, TYPE, SIZE, SELECTED, PLANAR, COLOURS };

// iconbake's options in its order, then iconfrom's own (so -s is -size).
constexpr ToolOption ICONFROM_OPTIONS[] = {
    {"-fs", false, FS},           {"-floyd", false, FLOYD},      {"-nofs", false, NOFS},
    {"-nofloyd", false, NOFLOYD}, {"-map", true, MAP},           {"-type", true, TYPE},
    {"-size", true, SIZE},        {"-selected", true, SELECTED}, {"-planar", false, PLANAR},
    {"-colours", true, COLOURS},
};

std::string type_fault(std::string_view value) {
  std::string fault = "-type: " + std::string(value) + " is not an icon type (";
  for (const IconTypeName& row : ICON_TYPE_TABLE) {
    // Comparing addresses spots the first row, which takes no comma before it.
    if (&row != ICON_TYPE_TABLE) fault += ", ";
    fault += row.type_name;
  }
  return fault + ")";
}

}  // namespace

ToolParseResult parse_iconfrom_options(std::span<const char* const> args,
                                       IconfromOptions& options) {
  auto take = [&](int id, std::string_view value, std::string& fault) {
    switch (id) {
      case FS:
      case FLOYD:
        options.dither = true;
        break;
      case NOFS:
      case NOFLOYD:
        options.dither = false;
        break;
      case MAP:
        options.map_name = value;
        break;
      case TYPE: {
        const int row = match_icon_type(value);
        // 0 means no match. Any other result is cast straight to IconType, so the row numbers and
        // the enum's values must stay in step.
        if (row == 0) {
          fault = type_fault(value);
          return false;
        }
        options.type = static_cast<IconType>(row);
        break;
      }
      case SIZE:
        if (!picture_size_option(value, options.size, options.size_given, fault)) return false;
        break;
      case PLANAR:
        options.planar = true;
        break;
      case COLOURS:
        if (!picture_colours_option(value, options.colours, fault)) return false;
        break;
      case SELECTED:
        // "none" is a keyword here; a picture file of that name has to be given with a path, such
        // as ./none.
        if (value == "none") {
          options.selected = SelectedLook::none;
        } else {
          options.selected = SelectedLook::picture;
          options.selected_name = value;
        }
        break;
    }
    return true;
  };
  std::span<const char* const> pictures;
  ToolParseResult result = tool_options_read(args, ICONFROM_OPTIONS, take, pictures);
  if (result.outcome != ToolParse::run) return result;
  if (pictures.empty()) return {ToolParse::fault, "no picture given"};
  if (pictures.size() > 1) return {ToolParse::fault, "one picture at a time"};
  options.picture = pictures[0];
  return result;
}
