/*
 * Keeps two linked stacks in the thread state, handlers and cleanup callbacks, whose nodes the
 * callers supply. A jump takes the innermost handler, runs the callbacks deeper than it, restores
 * the frame-stack top and resumes at the handler's setjmp.
 */
#include "py/nlr.h"

#include "py/state.h"

void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = QL_STATE_THREAD(nlr_top);
    buf->pystack = QL_STATE_THREAD(pystack_cur);
    QL_STATE_THREAD(nlr_top) = buf;
}

void nlr_pop() {
    QL_STATE_THREAD(nlr_top) = QL_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(void *val) {
    nlr_buf_t *top = QL_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    // The handler is still linked here, so a raise that escapes a callback lands in the same
    // handler.
    nlr_call_jump_callbacks(top);
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)top->pystack;
    QL_STATE_THREAD(nlr_top) = top->prev;
    longjmp(top->regs, 1);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = QL_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    QL_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = QL_STATE_THREAD(nlr_jump_callback_top);
    // Unlinked before it runs, so a callback that raises is not run twice.
    QL_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// The C stack grows downwards: a node deeper than the handler lies at a
// lower address and belongs to a frame the jump abandons.
void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    nlr_jump_callback_node_t *node;
    while ((node = QL_STATE_THREAD(nlr_jump_callback_top)) != nullptr && (uintptr_t)node < (uintptr_t)buf) {
        nlr_pop_jump_callback(true);
    }
}
