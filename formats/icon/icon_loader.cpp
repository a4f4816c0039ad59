/*
 * Loads an icon file into one heap record, from a full path, a path without its suffix or an open
 * stream; every route ends in icon_load_stream_report. That function reads the fixed header and
 * then the blocks in file order, with header words deciding which optional ones follow. The blocks
 * are found only by stream position, so the order of the reads must match the file. A block that
 * fails is counted, and one failure is enough to free the whole record at the end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/raii_deleters.h"
#include "formats/icon/icon_alloc.h"
#include "formats/icon/icon_blocks.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/icon_load_report.h"
#include "formats/icon/icon_loader.h"

IconRecord* icon_load_stream(std::FILE* stream) { return icon_load_stream_report(stream, nullptr); }

IconRecord* icon_load_stream_report(std::FILE* stream, IconLoadReport* report) {
  using L = IconHeaderLayout;
  std::array<unsigned char, ICON_HEADER_SIZE> h{};
  std::size_t got = std::fread(h.data(), 1, h.size(), stream);
  if (got < h.size()) {
    // A short file that does not even begin like an icon file is told apart for the report.
    bool foreign = got >= 2 && block_u16<L::magic>(h) != ICON_MAGIC;
    // The array started zeroed, so with got at 0 or 1 the bytes of value that did not arrive are
    // 0.
    icon_note_fault(report,
                    {.fault = foreign ? IconLoadFault::bad_magic : IconLoadFault::short_header,
                     .value = block_u16<L::magic>(h),
                     .got = got});
    return nullptr;
  }
  // Zeroed, so the pointer of a block that is absent or failed stays null and icon_free can run on
  // a half-filled record.
  auto* icon = static_cast<IconRecord*>(std::calloc(1, sizeof(IconRecord)));
  if (!icon) {
    icon_note_fault(report, {.fault = IconLoadFault::out_of_memory});
    return nullptr;
  }
  icon->magic = block_u16<L::magic>(h);
  icon->version = block_u16<L::version>(h);
  if (icon->magic != ICON_MAGIC) {
    icon_note_fault(report, {.fault = IconLoadFault::bad_magic, .value = icon->magic});
    // Plain free is enough here, as no block hangs from the record yet.
    std::free(icon);
    return nullptr;
  }
  icon->next_ref = block_u32<L::next_ref>(h);
  icon->box_left = block_i16<L::box_left>(h);
  icon->box_top = block_i16<L::box_top>(h);
  icon->box_width = block_i16<L::box_width>(h);
  icon->box_height = block_i16<L::box_height>(h);
  icon->box_flags = block_u16<L::box_flags>(h);
  icon->box_activation = block_u16<L::box_activation>(h);
  icon->box_kind = block_u16<L::box_kind>(h);
  icon->text_ref = block_u32<L::text_ref>(h);
  icon->exclude_mask = block_u32<L::exclude_mask>(h);
  icon->special_ref = block_u32<L::special_ref>(h);
  icon->box_id = block_u16<L::box_id>(h);
  icon->user_data = block_u32<L::user_data>(h);
  icon->icon_type = block_u8<L::icon_type>(h);
  icon->position_x = block_i32<L::position_x>(h);
  icon->position_y = block_i32<L::position_y>(h);
  icon->stack_size = block_u32<L::stack_size>(h);

  // Every block is attempted even after one has failed; the load is decided once at the end.
  int failures = 0;
  // Link words serve only as flags: any non-zero value means the block is in the stream.
  if (block_u32<L::drawer_ref>(h) != 0) {
    icon->drawer = icon_read_drawer(stream, report);
    if (!icon->drawer) ++failures;
  }
  // Read without a look at image_ref, so a file without a first image fails to load.
  icon->image = icon_read_image_report(stream, 1, report);
  if (!icon->image) ++failures;
  // The flag bit decides this, not select_image_ref.
  if (icon->box_flags & BOX_FLAG_SECOND_IMAGE) {
    icon->select_image = icon_read_image_report(stream, 2, report);
    if (!icon->select_image) ++failures;
  }
  if (block_u32<L::default_tool_ref>(h) != 0) {
    icon->default_tool = icon_read_text(stream, report, IconTextBlock::default_tool);
    if (!icon->default_tool) ++failures;
  }
  if (block_u32<L::tool_types_ref>(h) != 0) {
    icon->tool_types = icon_read_tool_types(stream, report);
    if (!icon->tool_types) ++failures;
  }
  if (block_u32<L::tool_window_ref>(h) != 0) {
    icon->tool_window = icon_read_text(stream, report, IconTextBlock::tool_window);
    if (!icon->tool_window) ++failures;
  }
  // Version 0 files are read no further than the texts. The extension lies before the container,
  // so it has to be read first. Neither call adds to failures: a short extension or a damaged
  // container still leaves a loaded icon.
  if (icon->version != 0) {
    if (icon->drawer) icon_read_drawer_extension(stream, icon->drawer);
    icon_read_container(stream, icon, report);
  }
  if (failures != 0) {
    icon_free(icon);
    return nullptr;
  }
  return icon;
}

IconRecord* icon_load_file(const char* path) { return icon_load_file_report(path, nullptr); }

IconRecord* icon_load_file_report(const char* path, IconLoadReport* report) {
  auto cannot_open = [report](int error) -> IconRecord* {
    icon_note_fault(report, {.fault = IconLoadFault::cannot_open, .error = error});
    return nullptr;
  };
  // Opened without blocking, so that a FIFO without a writer (or a device) named as an icon
  // cannot hang the caller; anything but a regular file is a failed load.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cannot_open(errno);
  struct stat info;
  // The check is made on the open descriptor, not the path, so the file tested is the one that is
  // read. A failing fstat is reported as not_regular_file too.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    icon_note_fault(report, {.fault = IconLoadFault::not_regular_file});
    return nullptr;
  }
  // fdopen takes over the descriptor only when it succeeds, so the failing branch must still close
  // fd itself.
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "rb"));
  if (!file) {
    // Saved first because close may change errno.
    const int error = errno;
    close(fd);
    return cannot_open(error);
  }
  return icon_load_stream_report(file.get(), report);
}

// Building the name can throw when memory runs out; that becomes a null result like other
// failures. The path must not be null.
IconRecord* icon_load(const char* path) {
  std::string name;
  try {
    name = std::string(path) + std::string(ICON_FILE_SUFFIX);
  } catch (...) {
    return nullptr;
  }
  return icon_load_file(name.c_str());
}

// The record goes last, since its fields are read to release the rest.
void icon_free(IconRecord* icon) {
  icon_image_free(icon->image);
  icon_image_free(icon->select_image);
  std::free(icon->default_tool);
  icon_free_tool_types(icon->tool_types);
  std::free(icon->drawer);
  std::free(icon->tool_window);
  std::free(icon);
}
