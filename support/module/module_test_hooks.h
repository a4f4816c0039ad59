#pragma once
// For tests and fuzzing only: hooks into the process's one connection. Programs never use these.

#include <cstdint>

// Runs in module_quit after the descriptors are closed, in place of ending the process. It must
// not return normally (throw, or end the process); if it does return, the process ends with 0.
// Never installed in a program: there, module_quit always ends the process with status 0.
using ModuleQuitAction = void (*)(int signal_number);
void module_set_quit_action(ModuleQuitAction action);

// Takes over two descriptors and a window as module_start would, without the argument vector,
// the signal handlers or the greeting.
void module_attach(int read_fd, int write_fd, std::uint64_t window);

// Back to the state before module_start: closes the descriptors the connection holds, frees the
// queued events, the greeting reply and the receive buffer, removes the handler and restores the
// default SIGHUP and SIGPIPE actions. The quit action is kept.
void module_reset();
