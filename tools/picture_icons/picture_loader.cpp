#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "picture_loader.h"

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LoaderHandle = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using PixbufHandle = std::unique_ptr<GdkPixbuf, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, GErrorFree>;

// What the size-prepared handler learnt and decided.
struct SizeState {
  PictureRequest request;
  bool scalable = false;
  bool too_large = false;
  int target_width = 0;
  int target_height = 0;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* state = static_cast<SizeState*>(data);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  state->scalable = format != nullptr && gdk_pixbuf_format_is_scalable(format);
  width = std::max(width, 1);
  height = std::max(height, 1);
  picture_target_size(width, height, state->request, state->target_width, state->target_height);
  if (state->scalable) {
    gdk_pixbuf_loader_set_size(loader, state->target_width, state->target_height);
  } else if (static_cast<std::int64_t>(width) * height > PICTURE_MAX_PIXELS) {
    // A size of 0 makes the loaders give up before they allocate the picture.
    state->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::string one_line(const char* text) {
  std::string line = text != nullptr ? text : "cannot be read";
  std::replace(line.begin(), line.end(), '\n', ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

PictureResult undecodable(const GError* error) {
  return {PictureStatus::undecodable, 0, one_line(error != nullptr ? error->message : nullptr)};
}

bool starts_with(const std::vector<guchar>& bytes, std::string_view what) {
  return bytes.size() >= what.size() &&
         std::equal(what.begin(), what.end(), bytes.begin(),
                    [](char a, guchar b) { return static_cast<guchar>(a) == b; });
}

// The picture library picks a loader through the shared MIME database, which it finds through
// $XDG_DATA_DIRS; the common formats are told by their first bytes here, so that a data
// directory list without that database (a private desktop tree) still reads them.
const char* sniff_format(const std::vector<guchar>& bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv)) return "png";
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return "jpeg";
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "gif";
  if (starts_with(bytes, "/* XPM */"sv)) return "xpm";
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return "tiff";
  if (starts_with(bytes, "\0\0\1\0"sv)) return "ico";
  if (starts_with(bytes, "BM"sv)) return "bmp";
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return "pnm";
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 4096));
  if (head.find("<svg") != std::string_view::npos) return "svg";
  return nullptr;
}

bool contains(const std::vector<guchar>& bytes, std::string_view what) {
  return std::search(bytes.begin(), bytes.end(), what.begin(), what.end(),
                     [](guchar a, char b) { return a == static_cast<guchar>(b); }) != bytes.end();
}

// The incremental loaders of some formats hand out what they decoded of a cut-off file without
// an error; their end markers tell.
const char* truncation(GdkPixbufLoader* loader, const std::vector<guchar>& bytes) {
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  if (format == nullptr) return nullptr;
  const std::unique_ptr<gchar, decltype(&g_free)> name(gdk_pixbuf_format_get_name(format), g_free);
  if (!name) return nullptr;
  const std::string_view format_name = name.get();
  if (format_name == "png" && !contains(bytes, "IEND")) return "truncated PNG picture";
  if (format_name == "jpeg" && !contains(bytes, "\xFF\xD9")) return "truncated JPEG picture";
  return nullptr;
}

}  // namespace

void picture_target_size(int width, int height, const PictureRequest& request, int& out_width,
                         int& out_height) {
  const int box = request.size;
  if (!request.size_given && width <= box && height <= box) {
    out_width = width;
    out_height = height;
    return;
  }
  const double scale =
      std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  out_width = std::clamp(static_cast<int>(std::lround(width * scale)), 1, box);
  out_height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, box);
}

PictureResult load_picture(std::FILE* stream, const PictureRequest& request, RgbaPicture& out) {
  std::vector<guchar> bytes;
  std::vector<guchar> buffer(std::size_t{64} << 10);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (got == 0) break;
    if (bytes.size() + got > PICTURE_MAX_BYTES) return {PictureStatus::too_large, 0, {}};
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (std::ferror(stream)) return {PictureStatus::read_failed, errno, {}};
  if (bytes.empty()) return {PictureStatus::undecodable, 0, "empty file"};

  LoaderHandle loader;
  if (const char* format = sniff_format(bytes)) {
    loader.reset(gdk_pixbuf_loader_new_with_type(format, nullptr));
  }
  if (!loader) loader.reset(gdk_pixbuf_loader_new());
  SizeState state;
  state.request = request;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &state);

  GError* raw_error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
  if (!written) {
    ErrorHandle error(raw_error);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (state.too_large) return {PictureStatus::too_large, 0, {}};
    return undecodable(error.get());
  }
  if (!gdk_pixbuf_loader_close(loader.get(), &raw_error)) {
    ErrorHandle error(raw_error);
    if (state.too_large) return {PictureStatus::too_large, 0, {}};
    return undecodable(error.get());
  }
  if (const char* cut = truncation(loader.get(), bytes)) {
    return {PictureStatus::undecodable, 0, cut};
  }
  if (state.too_large) return {PictureStatus::too_large, 0, {}};
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (loaded == nullptr) return undecodable(nullptr);

  int width = gdk_pixbuf_get_width(loaded);
  int height = gdk_pixbuf_get_height(loaded);
  if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > PICTURE_MAX_PIXELS) {
    return {PictureStatus::too_large, 0, {}};
  }
  if (state.target_width == 0) {
    picture_target_size(width, height, request, state.target_width, state.target_height);
  }
  PixbufHandle scaled;
  if (width != state.target_width || height != state.target_height) {
    scaled.reset(gdk_pixbuf_scale_simple(loaded, state.target_width, state.target_height,
                                         GDK_INTERP_BILINEAR));
    if (!scaled) return {PictureStatus::out_of_memory, 0, {}};
    loaded = scaled.get();
    width = state.target_width;
    height = state.target_height;
  }
  if (gdk_pixbuf_get_colorspace(loaded) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(loaded) != 8) {
    return {PictureStatus::undecodable, 0, "unsupported sample layout"};
  }
  const int channels = gdk_pixbuf_get_n_channels(loaded);
  const bool alpha = gdk_pixbuf_get_has_alpha(loaded);
  if (channels != (alpha ? 4 : 3)) {
    return {PictureStatus::undecodable, 0, "unsupported sample layout"};
  }
  const int rowstride = gdk_pixbuf_get_rowstride(loaded);
  const guchar* pixels = gdk_pixbuf_read_pixels(loaded);

  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  for (int y = 0; y < height; ++y) {
    const guchar* from = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    std::uint8_t* to = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, from += channels, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = alpha ? from[3] : 255;
    }
  }
  return {};
}

std::string picture_result_message(const PictureResult& result) {
  switch (result.status) {
    case PictureStatus::ok:
      return {};
    case PictureStatus::read_failed:
      return std::strerror(result.error);
    case PictureStatus::too_large:
      return "picture too large";
    case PictureStatus::undecodable:
      return result.reason;
    case PictureStatus::out_of_memory:
      return "out of memory";
  }
  return {};
}
