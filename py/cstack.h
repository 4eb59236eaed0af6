// The C-stack depth check: runaway recursion in the interpreter becomes
// RuntimeError("maximum recursion depth exceeded") instead of a crash.  The
// stack grows down from stack_top; stack_limit is the usable depth in bytes
// (the run cycle keeps a reserve below it for raising the error).
#pragma once

#include <stddef.h>

void ql_stack_set_top(void *top);
// Records the caller's own frame as the top (inlined, so that the caller's
// locals lie below the top and are scanned by the collector).
__attribute__((always_inline)) inline void ql_stack_ctrl_init() {
    ql_stack_set_top(__builtin_frame_address(0));
}
void ql_stack_set_limit(size_t bytes);
// Bytes between the top and the current position.
size_t ql_stack_usage();
// Raises the recursion error when the usage has reached the limit.
void ql_cstack_check();
