// The interpreter's pending exception, as far as the supervisor needs it.
//
// Until the interpreter keeps its own pending-exception word, a keyboard
// interrupt is recorded here as a flag; the interpreter's version replaces
// this file and its check points then raise what is pending.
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
// The interpreter's check point.  With nothing to raise yet, it returns
// without touching the pending state.
void ql_handle_pending_internal(int behaviour);
