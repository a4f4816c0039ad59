#include <glib.h>
#include <sys/stat.h>

#include <memory>

#include "tools/deskbake/bake_key.h"

namespace {

using Checksum = std::unique_ptr<GChecksum, decltype(&g_checksum_free)>;

// How pictures are scaled: every one fills the box, small bitmaps by whole factors first. Named in
// the key, since another way would change every icon's bytes.
constexpr const char* BAKE_SCALING = "fill-whole-factors";

Checksum sha256() { return Checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free); }

void add(GChecksum* sum, const std::string& text) {
  // Each part ends in a line feed (none holds one but the path, which is last), so that no two
  // different lists of parts run together into the same bytes.
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  g_checksum_update(sum, reinterpret_cast<const guchar*>("\n"), 1);
}

}  // namespace

std::string bake_settings_text(const DeskbakeOptions& options, const PpmPicture& colormap) {
  const Checksum map = sha256();
  std::string samples = std::to_string(colormap.width) + "x" + std::to_string(colormap.height) +
                        " " + std::to_string(colormap.max_value);
  add(map.get(), samples);
  g_checksum_update(map.get(), reinterpret_cast<const guchar*>(colormap.samples.data()),
                    static_cast<gssize>(colormap.samples.size() * sizeof colormap.samples[0]));
  return std::string("deskbake ") + DESKBAKE_VERSION + " size=" + std::to_string(options.size) +
         " scaling=" + BAKE_SCALING + " fs=" + (options.dither ? "1" : "0") +
         " planar=" + (options.planar ? "1" : "0") + " colours=" + std::to_string(options.colours) +
         " map=" + g_checksum_get_string(map.get());
}

std::string bake_key(const std::string& settings, const std::string& picture) {
  struct stat status {};
  if (stat(picture.c_str(), &status) != 0) return {};
  const Checksum sum = sha256();
  add(sum.get(), settings);
  add(sum.get(), std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                     "." + std::to_string(status.st_mtim.tv_nsec) + " " +
                     std::to_string(status.st_ino));
  add(sum.get(), picture);
  // The digest text belongs to the checksum; the returned string copies it before sum is freed.
  return g_checksum_get_string(sum.get());
}
