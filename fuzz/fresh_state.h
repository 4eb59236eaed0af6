// A fresh interpreter state for each fuzz input: zeroed state, the C-stack
// check counted from the caller's frame, a new heap over the given bytes and
// no automatic collection (nothing the targets build is a root).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/state.h"

__attribute__((always_inline)) inline void fuzz_fresh_state(uint8_t *heap, size_t heap_size, size_t stack_limit) {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    ql_stack_set_top((char *)__builtin_frame_address(0));
    ql_stack_set_limit(stack_limit);
    gc_init(heap, heap + heap_size);
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
}
