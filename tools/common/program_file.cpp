#include <climits>
#include <cstdlib>
#include <memory>

#if defined(__FreeBSD__)
// In this order, as FreeBSD's sysctl(3) asks.
// clang-format off
#include <sys/types.h>
#include <sys/sysctl.h>
// clang-format on
#endif

#include "tools/common/program_file.h"

namespace {

// The path the system gives for the running program, links not yet resolved; "" for none.
std::string system_program_path() {
#if defined(__linux__)
  return "/proc/self/exe";
#elif defined(__FreeBSD__)
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char path[PATH_MAX];
  std::size_t size = sizeof path;
  if (sysctl(name, 4, path, &size, nullptr, 0) != 0 || size == 0) return {};
  return std::string(path, size - 1);
#else
  return {};
#endif
}

}  // namespace

std::string program_file() {
  const std::string path = system_program_path();
  if (path.empty()) return {};
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             std::free);
  if (!resolved || resolved.get()[0] != '/') return {};
  return resolved.get();
}

std::string program_file_or(const std::string& installed) {
  std::string found = program_file();
  return found.empty() ? installed : found;
}
