// A module for the process tests: starts the connection, then runs the words of its
// configuration text as a script and prints what each gave on standard output.
//   handler   install a handler that prints every event
//   loop      module_event_loop, then "loop returned"
//   dispatch  module_dispatch_queued
//   op6       module_window_op6 on module_window, prints "op6=<result>"
//   icondir   prints "icondir=<text>" or "icondir=none"
//   palette   prints "palette=<result>"
// Without a configuration text the script is "handler loop".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "support/module/module_commands.h"

namespace {

// FNV-1a over the whole record, so a test sees every one of its 200 bytes.
std::uint32_t record_hash(const XEvent* event, std::uint64_t word) {
  unsigned char bytes[EVENT_RECORD_SIZE];
  std::memcpy(bytes, &word, EVENT_WORD_SIZE);
  std::memcpy(bytes + EVENT_WORD_SIZE, event, X_EVENT_SIZE);
  std::uint32_t hash = 2166136261u;
  for (unsigned char b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

void print_event(XEvent* event, std::uint64_t word) {
  std::printf("event word=%llu type=%d window=0x%lx hash=%08x\n",
              static_cast<unsigned long long>(word), event->type, event->xany.window,
              record_hash(event, word));
}

}  // namespace

int main(int argc, char** argv) {
  // module_quit ends the process without flushing.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char* config = module_start(argc, argv);
  std::printf("started window=0x%llx config=%s\n", static_cast<unsigned long long>(module_window),
              config ? config : "none");
  std::istringstream script(config ? config : "handler loop");
  std::string word;
  while (script >> word) {
    if (word == "handler") {
      module_set_handler(0, print_event);
    } else if (word == "loop") {
      module_event_loop();
      std::printf("loop returned\n");
    } else if (word == "dispatch") {
      module_dispatch_queued();
    } else if (word == "op6") {
      std::printf("op6=%d\n", module_window_op6(module_window));
    } else if (word == "icondir") {
      auto dir = module_icon_dir();
      std::printf("icondir=%s\n", dir ? dir.get() : "none");
    } else if (word == "palette") {
      ModuleReply reply;
      std::printf("palette=%d\n", module_icon_palette(module_window, reply));
    } else {
      std::printf("unknown word %s\n", word.c_str());
      return 2;
    }
  }
  std::printf("done\n");
  return 0;
}
