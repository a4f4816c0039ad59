/*
 * Turns an IconLoadReport into a single phrase, without file name or newline. load_fault_message
 * switches on the fault and uses the report fields that belong to it; text_name and side_limit
 * supply wording that several cases share.
 */
#include <cstring>

#include "formats/icon/icon_format.h"
#include "tools/icondump/load_fault_message.h"

namespace {

// Only a tool type uses r.entry. The phrase starts in lower case because it also lands in
// mid-sentence, after "truncated in".
std::string text_name(const IconLoadReport& r) {
  switch (r.text) {
    case IconTextBlock::default_tool:
      return "the default-tool text";
    case IconTextBlock::tool_type:
      return "tool type " + std::to_string(r.entry);
    case IconTextBlock::tool_window:
      return "the tool-window text";
  }
  return "a text";
}

// "at most MAX" for a value above the range, "at least 1" below it.
std::string side_limit(std::uint32_t value) {
  // The value is unsigned, so 0 is the only one below the range: "image 1 is 0 pixels wide; icons
  // hold at least 1".
  return value < 1 ? "at least 1" : "at most " + std::to_string(ICON_IMAGE_MAX_SIDE);
}

}  // namespace

std::string load_fault_message(const IconLoadReport& r) {
  std::string image = "image " + std::to_string(r.image);
  std::string value = std::to_string(r.value);
  switch (r.fault) {
    case IconLoadFault::none:
      // Leaves the switch for the general phrase at the end, so even a report without a fault gets
      // a text.
      break;
    case IconLoadFault::cannot_open:
      // The number comes from the report and not from errno, which later calls may have changed by
      // now.
      return std::strerror(r.error);
    case IconLoadFault::not_regular_file:
      return "not a regular file";
    case IconLoadFault::short_header:
      // The byte count tells an empty file from one that was cut short; the latter names both the
      // bytes found and the bytes needed.
      if (r.got == 0) return "not an icon file: empty";
      return "truncated in the header (" + std::to_string(r.got) + " of " +
             std::to_string(ICON_HEADER_SIZE) + " bytes)";
    case IconLoadFault::bad_magic:
      return "not an icon file: bad magic";
    case IconLoadFault::out_of_memory:
      return "out of memory";
    case IconLoadFault::short_drawer:
      return "truncated in the drawer record";
    case IconLoadFault::short_image_header:
      return "truncated in the header of " + image;
    case IconLoadFault::image_width:
      return image + " is " + value + " pixels wide; icons hold " + side_limit(r.value);
    case IconLoadFault::image_height:
      return image + " is " + value + " pixels tall; icons hold " + side_limit(r.value);
    case IconLoadFault::image_depth:
      return image + " has " + value + " planes; icons hold 1 to " +
             std::to_string(ICON_IMAGE_MAX_DEPTH);
    case IconLoadFault::short_text_length:
      return "truncated in " + text_name(r);
    case IconLoadFault::text_length:
      return text_name(r) + " is " + value + " bytes long; icons hold at most " +
             std::to_string(ICON_TEXT_MAX_LENGTH);
    case IconLoadFault::short_tool_types:
      return "truncated in the tool-type list";
    case IconLoadFault::tool_types_word:
      return "the tool-type count word is " + value + "; icons hold at most " +
             std::to_string(ICON_TOOL_TYPES_MAX_WORD);
  }
  return "does not load";
}
