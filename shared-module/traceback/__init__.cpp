#include "shared-module/traceback/__init__.h"

#include "py/nlr.h"

// What the print changes on the exception, put back by a jump callback so
// that it is restored on the normal path and when printing raises.
struct saved_exception_t {
    nlr_jump_callback_node_t node;
    ql_obj_exception_t *exc;
    ql_obj_traceback_t *traceback;
    ql_obj_t cause;
    ql_obj_t context;
};

static void restore_exception(void *node) {
    saved_exception_t *saved = (saved_exception_t *)node;
    saved->exc->traceback = saved->traceback;
    saved->exc->cause = saved->cause;
    saved->exc->context = saved->context;
}

void common_hal_traceback_print_exception(const ql_print_t *print, ql_obj_t exc, ql_obj_traceback_t *tb,
                                          ql_int_t limit, bool chain) {
    saved_exception_t saved;
    saved.exc = ql_obj_exception_get_native(exc);
    saved.traceback = saved.exc->traceback;
    saved.cause = saved.exc->cause;
    saved.context = saved.exc->context;
    nlr_push_jump_callback(&saved.node, restore_exception);
    if (tb != nullptr) {
        saved.exc->traceback = tb;
    }
    if (!chain) {
        saved.exc->cause = QL_OBJ_VOID;
        saved.exc->context = QL_OBJ_VOID;
    }
    ql_obj_print_exception_with_limit(print, exc, limit);
    nlr_pop_jump_callback(true);
}
