/*
 * Reads counted texts from an icon file, alone or as the list of tool types. The list reader takes
 * a size word, then calls the text reader for one text after another. Either gives back heap
 * memory that the caller owns, or notes a fault in the report and returns null.
 */
#include <array>
#include <cstdlib>

#include "formats/icon/icon_blocks.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_format.h"

char* icon_read_text(std::FILE* stream, IconLoadReport* report, IconTextBlock block, int entry) {
  auto fault = [&](IconLoadFault f, std::uint32_t value = 0) -> char* {
    icon_note_fault(report, {.fault = f, .text = block, .entry = entry, .value = value});
    return nullptr;
  };
  std::array<unsigned char, 4> word{};
  if (!read_block(stream, word)) return fault(IconLoadFault::short_text_length);
  std::uint32_t length = block_u32<0>(word);
  // Checked before allocating, so a damaged length cannot ask for more memory than the limit
  // allows.
  if (length > ICON_TEXT_MAX_LENGTH) return fault(IconLoadFault::text_length, length);
  // One byte more than stored, zero-filled: the text ends inside its allocation whatever arrives.
  auto* text = static_cast<char*>(std::calloc(std::size_t{length} + 1, 1));
  if (!text) return fault(IconLoadFault::out_of_memory);
  std::size_t got = std::fread(text, 1, length, stream);
  (void)got;  // a short body is not a failure; the missing bytes stay zero
  return text;
}

void icon_free_tool_types(char** list) {
  if (!list) return;
  for (char** entry = list; *entry; ++entry) std::free(*entry);
  std::free(list);
}

char** icon_read_tool_types(std::FILE* stream, IconLoadReport* report) {
  auto fault = [&](IconLoadFault f, std::uint32_t value = 0) -> char** {
    icon_note_fault(report, {.fault = f, .value = value});
    return nullptr;
  };
  std::array<unsigned char, 4> word_bytes{};
  if (!read_block(stream, word_bytes)) return fault(IconLoadFault::short_tool_types);
  std::uint32_t word = block_u32<0>(word_bytes);
  if (word > ICON_TOOL_TYPES_MAX_WORD) return fault(IconLoadFault::tool_types_word, word);
  // Four bytes per text plus four more: 12 gives three slots, two for texts and one for the
  // closing null. A word below 4 still gets the slot for that null.
  std::size_t slots = word / 4;
  if (slots == 0) slots = 1;
  auto** list = static_cast<char**>(std::calloc(slots, sizeof(char*)));
  if (!list) return fault(IconLoadFault::out_of_memory);
  if (word < 8) return list;
  std::size_t entries = word / 4 - 1;
  for (std::size_t i = 0; i < entries; ++i) {
    // On failure the text reader has already noted the fault, with entries counted from 1.
    list[i] = icon_read_text(stream, report, IconTextBlock::tool_type, static_cast<int>(i) + 1);
    if (!list[i]) {
      icon_free_tool_types(list);  // entries after i are still null, so the walk stops at i
      return nullptr;
    }
  }
  return list;
}
