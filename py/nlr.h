// Non-local return: how exceptions travel.
//
// A handler is an nlr_buf_t on the C stack of the function that installs
// it; the handlers form a stack whose top is nlr_top in the thread state.
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... code that may raise ...
//         nlr_pop();
//     } else {
//         ... nlr.ret_val is the raised object; the handler is gone ...
//     }
// As with setjmp, a local changed inside the protected region and read in
// the handler must be volatile.
// A jump restores the processor state saved by the push (setjmp/longjmp)
// and skips every C frame in between, so no object with a non-trivial
// destructor may live in a frame a jump can cross.  Code that must undo
// state on the way out registers a jump callback instead of a handler:
// nlr_jump runs the callbacks that lie between it and the handler.
#pragma once

#include <setjmp.h>
#include <stddef.h>

#include "py/misc.h"

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val; // the raised object, set by the jump
    jmp_buf regs;  // return address, callee-saved registers, stack pointer
    void *pystack; // frame-stack top at the time of the push
};

typedef void (*nlr_jump_callback_fun_t)(void *node);
// Lives on the C stack, usually inside a record holding the state to
// restore; fun receives the node.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links buf as the innermost handler and records the frame-stack top.
void nlr_push_tail(nlr_buf_t *buf);
// 0 when the handler is installed; non-zero when a jump arrives.  setjmp
// must run in the frame that stays active, hence a macro.
#define nlr_push(buf) (nlr_push_tail(buf), setjmp((buf)->regs))
void nlr_pop();
QL_NORETURN void nlr_jump(void *val);
// Called by nlr_jump when no handler is installed; the run cycle's, it
// resets into safe mode.
QL_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
// Runs (and pops) every callback deeper on the C stack than buf.
void nlr_call_jump_callbacks(nlr_buf_t *buf);
