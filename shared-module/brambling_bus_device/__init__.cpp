/*
 * Calls bus methods by name, and waits for a bus lock by polling try_lock.
 */
#include <string.h>

#include "py/pending.h"
#include "py/runtime.h"
#include "shared-bindings/brambling_bus_device/__init__.h"
#include "supervisor/shared/background_callback.h"

ql_obj_t brambling_bus_device_call(ql_obj_t obj, qstr method, size_t n_pos, const ql_obj_t *pos, size_t n_kw,
                                   const ql_obj_t *kw) {
    // Two slots for what ql_load_method stores, then up to four positional arguments and four
    // keyword pairs; callers must stay within that.
    ql_obj_t args[2 + 4 + 2 * 4];
    ql_load_method(obj, method, args);
    memcpy(args + 2, pos, n_pos * sizeof(ql_obj_t));
    memcpy(args + 2 + n_pos, kw, 2 * n_kw * sizeof(ql_obj_t));
    return ql_call_method_n_kw(n_pos, n_kw, args);
}

void brambling_bus_device_lock(ql_obj_t bus) {
    while (!ql_obj_is_true(brambling_bus_device_call(bus, QL_QSTR_try_lock, 0, nullptr, 0, nullptr))) {
        background_callback_run_all();
        // Lets a pending exception, such as a keyboard interrupt, end the wait.
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}
