#include "py/cstack.h"

#include <stdint.h>

#include "py/runtime_raise.h"
#include "py/state.h"

// The frame address, not a local's: sanitizers may move locals off the
// stack.
#define CURRENT_STACK_POSITION ((char *)__builtin_frame_address(0))

void ql_stack_set_top(void *top) {
    QL_STATE_THREAD(stack_top) = (char *)top;
}

void ql_stack_set_limit(size_t bytes) {
    QL_STATE_THREAD(stack_limit) = bytes;
}

__attribute__((noinline)) size_t ql_stack_usage() {
    return (size_t)(QL_STATE_THREAD(stack_top) - CURRENT_STACK_POSITION);
}

// Measured here rather than through ql_stack_usage: every call and
// generator resume passes through, so it saves a call.
__attribute__((noinline)) void ql_cstack_check() {
    if ((size_t)(QL_STATE_THREAD(stack_top) - CURRENT_STACK_POSITION) >= QL_STATE_THREAD(stack_limit)) {
        ql_raise_recursion_depth();
    }
}
