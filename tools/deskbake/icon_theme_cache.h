#pragma once
// The icon-theme.cache that gtk-update-icon-cache writes into a theme folder: a hash table of
// icon names, each with the folders (by index in the cache's own folder list) that hold it and
// the file endings found there. The file comes from outside: every offset and count is checked
// against the bytes present before it is followed, and a malformed cache is reported, never
// trusted.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* ICON_CACHE_FILE = "icon-theme.cache";
// The endings a cache records, as bits of IconCacheImage::endings.
constexpr std::uint16_t ICON_CACHE_XPM = 1, ICON_CACHE_SVG = 2, ICON_CACHE_PNG = 4;

struct IconCacheImage {
  std::uint16_t directory = 0;  // index in the cache's folder list
  std::uint16_t endings = 0;    // ICON_CACHE_* bits
};

// The folders the cache describes, relative to the theme folder, in the cache's order; none
// when the bytes are not a cache of the one known version or a folder name lies outside them.
std::optional<std::vector<std::string_view>> icon_cache_directories(
    std::span<const unsigned char> cache);

enum class IconCacheLookup { found, absent, malformed };

// The images of one icon name (each directory below the folder count of the list). `images`
// is filled only when found.
IconCacheLookup icon_cache_images(std::span<const unsigned char> cache, std::string_view name,
                                  std::vector<IconCacheImage>& images);

struct IconCacheUnmap {
  std::size_t size;
  void operator()(unsigned char* bytes) const;
};

// A theme folder's cache, mapped read-only.
struct IconCacheFile {
  std::unique_ptr<unsigned char, IconCacheUnmap> mapping{nullptr, IconCacheUnmap{0}};
  std::size_t size = 0;
  struct timespec modified = {};
  std::span<const unsigned char> bytes() const { return {mapping.get(), size}; }
};

// The cache in the folder, when there is one that can be mapped.
std::optional<IconCacheFile> icon_cache_open(const std::string& theme_folder);

// Whether a folder was modified after the cache was written (by its modification time, to the
// nanosecond): a file added or removed there since is not in the cache.
bool icon_cache_older(const struct timespec& cache, const struct timespec& folder);
