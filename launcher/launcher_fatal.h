#pragma once
// The launcher's own fatal condition: "%s: out of memory!\n" with program_name on standard
// error, then status 1. Used by the configuration parser and the entries alike.
[[noreturn]] void launcher_out_of_memory();
