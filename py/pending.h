// The interpreter's pending exception: what the console's receive path
// posts (Ctrl-C) and the interpreter raises at its next check point.
#pragma once

enum : int {
    QL_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

// Makes KeyboardInterrupt pending and wakes the interpreter thread.  Safe
// from interrupt context and from any thread.
void ql_sched_keyboard_interrupt();
// Whether an exception is pending.
bool ql_hal_is_interrupted();
// Drops the pending exception.
void ql_pending_clear();
// The interpreter's check point: with CALLBACKS_AND_EXCEPTIONS raises the
// pending exception, with CALLBACKS_AND_CLEAR_EXCEPTIONS drops it, with
// CALLBACKS_ONLY does nothing.
void ql_handle_pending_internal(int behaviour);
