// The console byte that raises KeyboardInterrupt.
//
// Ctrl-C (3) while compiled code runs, -1 (none) otherwise, so that the
// REPL receives Ctrl-C as an ordinary byte.  Read by the console's receive
// paths in interrupt context; set only by the interpreter thread.
#pragma once

#include <atomic>

extern std::atomic<int> ql_interrupt_char;

void ql_hal_set_interrupt_char(int c);
