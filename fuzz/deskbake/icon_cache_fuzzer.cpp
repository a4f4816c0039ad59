// icon-theme.cache files (from outside) through deskbake's reader. The first byte gives the
// length of an icon name that follows (below 64); the rest is the cache. Every name the cache
// lists is looked up too, and each image found must name one of the cache's folders.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "tools/deskbake/icon_theme_cache.h"

namespace {

void look_up(std::span<const unsigned char> cache, std::string_view name,
             const std::vector<std::string_view>* directories) {
  std::vector<IconCacheImage> images;
  if (icon_cache_images(cache, name, images) != IconCacheLookup::found) return;
  for (const IconCacheImage& image : images) {
    if (directories != nullptr && image.directory >= directories->size()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const std::size_t name_size = data[0] % 64;
  if (size < 1 + name_size) return 0;
  const std::string_view name(reinterpret_cast<const char*>(data + 1), name_size);
  const std::span<const unsigned char> cache(data + 1 + name_size, size - 1 - name_size);
  const auto directories = icon_cache_directories(cache);
  look_up(cache, name, directories ? &*directories : nullptr);
  if (directories) {
    for (const std::string_view directory : *directories) look_up(cache, directory, &*directories);
  }
  return 0;
}
