/*
 * Turns a colour map's name into an open stream, then into a checked picture. A name is tried as
 * given and, when relative, again behind the library directory. The stream found goes to
 * read_colour_map, and failures come back as status values that keep apart a failed lookup, a
 * failed read and a map without pixels.
 */
#include <cerrno>
#include <new>
#include <stdexcept>

#include "formats/ppm/colour_map_lookup.h"

std::optional<std::string> library_path(std::string_view directory, std::string_view name) {
  try {
    std::string path;
    path.reserve(directory.size() + name.size() + 1);
    // No separator is added, so "/lib/" and "a.map" give "/lib/a.map", while "/lib" would give
    // "/liba.map".
    path.append(directory).append(name);
    return path;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

namespace {

std::FILE* plain_open(const char* path, int& error) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) error = errno;
  return f;
}

}  // namespace

ColourMapStream open_colour_map(std::string_view name, std::FILE* standard_input,
                                std::string_view library_dir, ColourMapOpener opener) {
  if (name == "-") return {standard_input};
  if (opener == nullptr) opener = plain_open;
  // A string_view need not end in a null character, which the opener's C string needs.
  const std::string given(name);
  int error = 0;
  if (std::FILE* f = opener(given.c_str(), error)) return {f};
  if (!name.starts_with('/')) {
    const std::optional<std::string> path = library_path(library_dir, name);
    if (!path) return {nullptr, LookupStatus::out_of_memory};
    // A second failure overwrites the first one's error.
    if (std::FILE* f = opener(path->c_str(), error)) return {f};
  }
  return {nullptr, LookupStatus::not_found, error};
}

ColourMapRead read_named_colour_map(std::string_view name, std::FILE* standard_input,
                                    std::string_view library_dir, ColourMapOpener opener,
                                    const PpmLimits& limits, PpmPicture& map) {
  const ColourMapStream found = open_colour_map(name, standard_input, library_dir, opener);
  if (found.status == LookupStatus::out_of_memory) return {ColourMapStatus::out_of_memory};
  if (found.status == LookupStatus::not_found) return {ColourMapStatus::not_found, found.error};
  const PpmStatus read = read_colour_map(found.stream, map, limits);
  // Closing comes before the status checks, so a failed read does not leak the stream.
  if (found.stream != standard_input) std::fclose(found.stream);
  if (read != PpmStatus::ok) return {ColourMapStatus::unreadable, 0, read};
  // read_colour_map returns ok for such a map, so it has to be caught here.
  if (map.width == 0 || map.height == 0) return {ColourMapStatus::empty};
  return {};
}

std::string colour_map_missing_reason(std::string reason, std::string_view name,
                                      std::string_view library_dir, bool is_default) {
  std::string where;
  if (!name.starts_with('/')) {
    where.append("looked for in the working folder and in ").append(library_dir);
  }
  // For a name beginning with "/", nothing precedes this text, so the "; " is dropped.
  if (is_default) where.append(where.empty() ? "" : "; ").append("-map names a colour map");
  if (!where.empty()) reason.append(" (").append(where).append(")");
  return reason;
}
