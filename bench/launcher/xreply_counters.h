#pragma once
// The counters the preloaded xreply_counter keeps in the shared file the benchmark reads.

#include <cstdint>

struct XReplyCounters {
  std::uint64_t round_trips;        // blocking waits for replies
  std::uint64_t sync_colours;       // XAllocColor calls, one round trip each
  std::uint64_t pipelined_colours;  // AllocColor requests sent through XCB
};
