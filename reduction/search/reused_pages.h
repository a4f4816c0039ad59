#pragma once
// Memory for the search's large tables, straight from the system as zero pages. A region goes
// back to a small pool of the process when its user is done, and the next request of the same
// size takes it as the last user left it: its pages are already in memory, so a process that
// reduces picture after picture maps and faults them in once. Untouched parts cost nothing, and
// no allocator writes over them (a checking allocator would mark every byte on each use).

#include <cstddef>
#include <memory>

struct ReusedPagesReturn {
  std::size_t bytes = 0;
  void operator()(void* pages) const;  // to the pool, or to the system when it is full
};
using ReusedPages = std::unique_ptr<void, ReusedPagesReturn>;

// `bytes` of page-aligned memory: zero when new, else what its last user wrote. Throws
// std::bad_alloc when the system has none.
ReusedPages reused_pages_take(std::size_t bytes);
