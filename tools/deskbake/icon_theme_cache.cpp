#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/deskbake/icon_theme_cache.h"

namespace {

// The one version this reader knows; another may lay the tables out differently.
constexpr std::uint16_t MAJOR_VERSION = 1, MINOR_VERSION = 0;
constexpr std::uint32_t NO_OFFSET = 0xffffffff;  // the end of a hash chain
constexpr std::size_t HEADER_BYTES = 12, ICON_BYTES = 12, IMAGE_BYTES = 8;

// Fields read at offsets that come from the file, each checked against the bytes present.
struct CacheReader {
  std::span<const unsigned char> bytes;

  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes.size() && length <= bytes.size() - offset;
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
  }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    const unsigned char* p = bytes.data() + offset;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
  }
  // A NUL-terminated name that ends inside the file.
  std::optional<std::string_view> name(std::uint64_t offset) const {
    if (offset >= bytes.size()) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(bytes.data() + offset);
    const void* end = std::memchr(start, '\0', bytes.size() - offset);
    if (end == nullptr) return std::nullopt;
    return std::string_view(start, static_cast<const char*>(end) - start);
  }
  // A table of `count` records of `width` bytes after its 4-byte count.
  bool has_table(std::uint64_t offset, std::uint32_t count, std::uint64_t width) const {
    return has(offset, 4 + std::uint64_t{count} * width);
  }
};

// The known version, and where the hash table and the folder list start.
struct CacheHeader {
  std::uint32_t hash = 0, directories = 0;
};

std::optional<CacheHeader> read_header(const CacheReader& r) {
  if (!r.has(0, HEADER_BYTES) || r.u16(0) != MAJOR_VERSION || r.u16(2) != MINOR_VERSION) {
    return std::nullopt;
  }
  return CacheHeader{*r.u32(4), *r.u32(8)};
}

// The hash the cache's buckets are chosen by: over the name's bytes as signed chars.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (const char c : name) {
    h = (h << 5) - h +
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

}  // namespace

std::optional<std::vector<std::string_view>> icon_cache_directories(
    std::span<const unsigned char> cache) {
  const CacheReader r{cache};
  const auto header = read_header(r);
  if (!header) return std::nullopt;
  const auto count = r.u32(header->directories);
  if (!count || !r.has_table(header->directories, *count, 4)) return std::nullopt;
  std::vector<std::string_view> directories;
  directories.reserve(*count);
  for (std::uint32_t k = 0; k < *count; ++k) {
    const auto name = r.name(*r.u32(header->directories + 4 + 4 * std::uint64_t{k}));
    if (!name) return std::nullopt;
    directories.push_back(*name);
  }
  return directories;
}

IconCacheLookup icon_cache_images(std::span<const unsigned char> cache, std::string_view name,
                                  std::vector<IconCacheImage>& images) {
  const CacheReader r{cache};
  const auto header = read_header(r);
  if (!header) return IconCacheLookup::malformed;
  const auto buckets = r.u32(header->hash);
  const auto directories = r.u32(header->directories);
  if (!buckets || !directories || *buckets == 0 || !r.has_table(header->hash, *buckets, 4)) {
    return IconCacheLookup::malformed;
  }
  std::uint32_t icon = *r.u32(header->hash + 4 + 4 * std::uint64_t{name_hash(name) % *buckets});
  // Each step of a chain is a distinct 12-byte record, so a chain that runs longer loops.
  for (std::size_t steps = 0; icon != NO_OFFSET; ++steps) {
    if (steps > cache.size() / ICON_BYTES || !r.has(icon, ICON_BYTES)) {
      return IconCacheLookup::malformed;
    }
    const auto icon_name = r.name(*r.u32(icon + 4));
    if (!icon_name) return IconCacheLookup::malformed;
    if (*icon_name == name) {
      const std::uint32_t list = *r.u32(icon + 8);
      const auto count = r.u32(list);
      if (!count || !r.has_table(list, *count, IMAGE_BYTES)) return IconCacheLookup::malformed;
      std::vector<IconCacheImage> found(*count);
      for (std::uint32_t k = 0; k < *count; ++k) {
        const std::uint64_t at = list + 4 + IMAGE_BYTES * std::uint64_t{k};
        found[k] = {*r.u16(at), *r.u16(at + 2)};
        if (found[k].directory >= *directories) return IconCacheLookup::malformed;
      }
      images = std::move(found);
      return IconCacheLookup::found;
    }
    icon = *r.u32(icon);
  }
  return IconCacheLookup::absent;
}

void IconCacheUnmap::operator()(unsigned char* bytes) const { munmap(bytes, size); }

std::optional<IconCacheFile> icon_cache_open(const std::string& theme_folder) {
  const std::string path = theme_folder + "/" + ICON_CACHE_FILE;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  IconCacheFile file;
  // Offsets are 32 bits: a larger file is no cache. The mapping outlives the descriptor; the
  // tool writes a new cache beside the old one and renames it, so the mapped file never shrinks.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= 0xffffffffu) {
    void* bytes =
        mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes != MAP_FAILED) {
      file.size = static_cast<std::size_t>(st.st_size);
      file.mapping = {static_cast<unsigned char*>(bytes), IconCacheUnmap{file.size}};
      file.modified = st.st_mtim;
    }
  }
  close(fd);
  if (!file.mapping) return std::nullopt;
  return file;
}

bool icon_cache_older(const struct timespec& cache, const struct timespec& folder) {
  return cache.tv_sec < folder.tv_sec ||
         (cache.tv_sec == folder.tv_sec && cache.tv_nsec < folder.tv_nsec);
}
