/*
 * Writes a complete icon file in one forward pass, checking each image just before it is used.
 * Write errors do not stop the pass: the first one is gathered along the way and returned beside
 * the status, so a caller has to look at both fields.
 */
#include <cerrno>

#include "formats/icon/icon_file_writer.h"

namespace {

// Keeps the errno of the first failed write, looked at right after each piece so that no later
// call can have changed it.
class WriteCheck {
 public:
  explicit WriteCheck(std::FILE* stream) : stream_(stream) { errno = 0; }
  void look() {
    // The stream's error mark stays set after a failure, so the test on error_ keeps later calls
    // from replacing the first value.
    if (error_ == 0 && std::ferror(stream_)) error_ = errno != 0 ? errno : EIO;
    errno = 0;
  }
  int error() const { return error_; }

 private:
  std::FILE* stream_;
  int error_ = 0;
};

void write_planar(std::FILE* stream, const PlanarImage& image, WriteCheck& check) {
  write_image_header(stream, image.width, image.height, image.depth);
  write_image_planes(stream, image.indices, image.stride, image.height, image.depth);
  check.look();
}

}  // namespace

IconFileStatus check_planar_image(const PlanarImage& image) {
  // These tests come first, so an image 3000 wide with depth 9 gives bad_image, not too_large.
  if (image.width < 1 || image.height < 1 || image.depth < 1 || image.depth > ICON_IMAGE_MAX_DEPTH)
    return IconFileStatus::bad_image;
  if (image.width > ICON_IMAGE_MAX_SIDE || image.height > ICON_IMAGE_MAX_SIDE)
    return IconFileStatus::too_large;
  return IconFileStatus::ok;
}

IconFileResult write_icon_file(std::FILE* stream, const IconFile& file) {
  if (file.image_count < 1 || file.image_count > 2 || !file.image)
    return {IconFileStatus::bad_image, 0};
  const PlanarImage* first = file.image(0);
  if (first == nullptr) return {IconFileStatus::no_image, 0};
  if (const IconFileStatus fits = check_planar_image(*first); fits != IconFileStatus::ok)
    return {fits, 0};
  WriteCheck check(stream);
  const IconTexts& texts = file.texts;
  write_icon_header(stream, file.type, file.image_count, first->width, first->height,
                    texts.default_tool, texts.tool_types, texts.tool_window, texts.stack_size);
  check.look();
  write_planar(stream, *first, check);
  if (file.image_count == 2) {
    // The source may reuse the first image's storage from here on; `first` is not read again.
    const PlanarImage* selected = file.image(1);
    if (selected == nullptr) return {IconFileStatus::no_image, check.error()};
    if (const IconFileStatus fits = check_planar_image(*selected); fits != IconFileStatus::ok)
      return {fits, check.error()};
    write_planar(stream, *selected, check);
  }
  write_icon_tail(stream, file.type, texts.default_tool, texts.tool_types, texts.tool_window);
  check.look();
  if (!file.colour_images.empty()) {
    std::fwrite(file.colour_images.data(), 1, file.colour_images.size(), stream);
    check.look();
  }
  // Output still buffered by stdio can fail later, at flush or close, which this result cannot
  // show.
  return {IconFileStatus::ok, check.error()};
}
