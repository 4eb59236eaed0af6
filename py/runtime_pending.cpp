// The pending exception: Ctrl-C (or a reload request) is posted from the
// console's receive path and raised by the interpreter at its next check
// point.
//
// The console's check point is also linked into programs that do not run
// Python (the board until its run cycle starts the interpreter, the
// supervisor's tests).  So this file refers to the raise only weakly: the
// runtime, linked with the interpreter, defines ql_pending_raise; without
// it a pending exception is cleared and not raised, and the object model is
// not pulled in.
#include "py/pending.h"

#include "py/obj.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/reload.h"

[[gnu::weak]] QL_NORETURN void ql_pending_raise(ql_obj_t exc);

// The word is shared with the thread that posts; relaxed atomic accesses
// keep each read and write whole.
static ql_obj_t pending_load() {
    return __atomic_load_n(&QL_STATE_THREAD(ql_pending_exception), __ATOMIC_RELAXED);
}
static void pending_store(ql_obj_t exc) {
    __atomic_store_n(&QL_STATE_THREAD(ql_pending_exception), exc, __ATOMIC_RELAXED);
}

void ql_sched_keyboard_interrupt() {
    // The preallocated record (ql_init prepares it): posting allocates
    // nothing.
    pending_store(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)));
    port_wake_main_task();
}

// A reload request counts as pending too, so that waits end for it as they
// do for Ctrl-C.
bool ql_hal_is_interrupted() {
    return pending_load() != QL_OBJ_VOID || reload_requested();
}

// Read and clear as one step: the receive path may post at any moment.
static ql_obj_t take_pending_exception() {
    common_hal_mcu_disable_interrupts();
    ql_obj_t exc = pending_load();
    pending_store(QL_OBJ_VOID);
    common_hal_mcu_enable_interrupts();
    return exc;
}

void ql_pending_clear() {
    take_pending_exception();
}

void ql_handle_pending_internal(int behaviour) {
    if (behaviour == QL_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    if (reload_requested()) {
        // The request becomes the preallocated reload exception; a
        // Ctrl-C pending at the same time still wins.
        reload_request_clear();
        if (pending_load() == QL_OBJ_VOID) {
            pending_store(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception)));
        }
    }
    if (pending_load() == QL_OBJ_VOID) {
        return;
    }
    ql_obj_t exc = take_pending_exception();
    if (exc != QL_OBJ_VOID && behaviour == QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && ql_pending_raise) {
        ql_pending_raise(exc);
    }
}
