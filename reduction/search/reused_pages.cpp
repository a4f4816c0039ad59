/*
 * Hands out anonymous mappings and takes them back through the smart pointer's deleter, which
 * carries the size that munmap needs. Taking and returning scan the same slots under one mutex,
 * and a null pointer marks a free slot.
 */
#include <sys/mman.h>

#include <mutex>
#include <new>

#include "reduction/search/reused_pages.h"

namespace {

// Regions kept for reuse: a process holds one finder at a time, two while it reduces two
// pictures side by side.
constexpr int KEPT = 2;

struct Pool {
  std::mutex mutex;
  void* pages[KEPT] = {};
  std::size_t bytes[KEPT] = {};
  ~Pool() {
    for (int i = 0; i < KEPT; ++i) {
      if (pages[i] != nullptr) munmap(pages[i], bytes[i]);
    }
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

ReusedPages reused_pages_take(std::size_t bytes) {
  {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (int i = 0; i < KEPT; ++i) {
      // Only an exact size matches, so the size in the deleter stays the region's full mapped
      // length.
      if (p.pages[i] != nullptr && p.bytes[i] == bytes) {
        void* pages = p.pages[i];
        // Emptying the slot keeps a second caller from getting the same region.
        p.pages[i] = nullptr;
        return ReusedPages(pages, ReusedPagesReturn{bytes});
      }
    }
  }
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return ReusedPages(pages, ReusedPagesReturn{bytes});
}

void ReusedPagesReturn::operator()(void* pages) const {
  {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (int i = 0; i < KEPT; ++i) {
      if (p.pages[i] == nullptr) {
        p.pages[i] = pages;
        p.bytes[i] = bytes;
        return;
      }
    }
  }
  // With both slots occupied, a third returned region is unmapped here, after the lock is
  // released.
  munmap(pages, bytes);
}
