// The event queue: event records read from the pipe, the handler and the loop that feeds it.
#include <algorithm>
#include <cstring>
#include <new>

#include "support/module/module_state.h"

int module_read_event(long n) {
  bool grown = module_grow_receive_buffer(n);
  // Read in full even without room to keep it, so the stream stays in step.
  long got = module_read_body(n);
  if (!grown || got < n) return -1;
  if (!module_connection.handler) return 1;
  auto* node = new (std::nothrow) QueuedEvent;
  if (!node) return 1;
  // A record shorter than 200 bytes leaves the rest of the event zero.
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  const unsigned char* body = module_connection.receive.get();
  long word_bytes = std::min(n, static_cast<long>(EVENT_WORD_SIZE));
  std::memcpy(&node->event_word, body, static_cast<std::size_t>(word_bytes));
  long event_bytes =
      std::clamp(n - static_cast<long>(EVENT_WORD_SIZE), 0L, static_cast<long>(X_EVENT_SIZE));
  std::memcpy(static_cast<void*>(&node->event), body + EVENT_WORD_SIZE,
              static_cast<std::size_t>(event_bytes));
  node->next = nullptr;
  if (module_connection.queue_tail) {
    module_connection.queue_tail->next = node;
  } else {
    module_connection.queue_head = node;
  }
  module_connection.queue_tail = node;
  return 1;
}

int module_read_step() {
  std::int32_t word = 0;
  if (module_read_full(&word, sizeof word) < static_cast<long>(sizeof word)) return -1;
  if (word == REPLY_EMPTY || word == REPLY_FAILED) return 0;
  if (word < REPLY_FAILED) return module_read_event(~static_cast<long>(word));
  // Unsolicited data: read and dropped, whether or not it all arrives.
  module_grow_receive_buffer(word);
  module_read_body(word);
  return 0;
}

void module_set_handler(std::uint64_t value, EventCallback handler) {
  module_connection.handler = handler;
  unsigned char payload[REGISTER_PAYLOAD_SIZE];
  std::memcpy(payload, &value, sizeof payload);
  module_command(module_window, CMD_REGISTER, payload);
}

void module_dispatch_queued() {
  while (QueuedEvent* head = module_connection.queue_head) {
    module_connection.queue_head = head->next;
    if (!module_connection.queue_head) module_connection.queue_tail = nullptr;
    std::unique_ptr<QueuedEvent> owned(head);
    // A handler may issue commands; what they queue is dispatched by this same loop.
    if (module_connection.handler) module_connection.handler(&owned->event, owned->event_word);
  }
}

void module_event_loop() {
  for (;;) {
    module_dispatch_queued();
    if (module_read_step() < 0) return;
  }
}
