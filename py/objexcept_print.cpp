// Printing an exception the way an uncaught one is shown: the exceptions it
// was chained to, its traceback (most recent call last), then
// "Type: message".
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

// An attribute of exc, or null; whatever loading raises is dropped.
static ql_obj_t load_chain_attr(ql_obj_t exc, qstr attr) {
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_protected(exc, attr, dest, true);
    return dest[1] == QL_OBJ_VOID ? dest[0] : QL_OBJ_VOID;
}

// The exception printed before exc, and the heading that links the two.
static ql_obj_t chained_exception(ql_obj_t exc, ql_rom_error_text_t *heading) {
    ql_obj_t chained = QL_OBJ_VOID;
    if (!ql_obj_exception_get_native(exc)->suppress_context) {
        chained = load_chain_attr(exc, QL_QSTR___context__);
        *heading = QL_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    }
    if (chained == QL_OBJ_VOID || chained == QL_CONST_NONE) {
        chained = load_chain_attr(exc, QL_QSTR___cause__);
        *heading = QL_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    return chained;
}

static void print_traceback_entry(const ql_print_t *print, const size_t *entry) {
    ql_printf(print, "  File \"%q\", line %d", (qstr)entry[0], (int)entry[1]);
    if (entry[2] != 0) {
        ql_printf(print, ", in %q\n", (qstr)entry[2]);
    } else {
        ql_print_str(print, "\n");
    }
}

// Entries are stored innermost first; all of them and limit > 0 print the
// outermost first, limit < 0 the innermost first.
static void print_traceback(const ql_print_t *print, ql_obj_t exc, ql_int_t limit) {
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc)->traceback;
    const size_t *values = tb->data;
    size_t count = tb->len / 3;
    if (count == 0) {
        return;
    }
    ql_print_str(print, "Traceback (most recent call last):\n");
    if (limit < 0) {
        size_t wanted = 0 - (size_t)limit;
        size_t shown = wanted < count ? wanted : count;
        for (size_t i = 0; i < shown; i++) {
            print_traceback_entry(print, values + 3 * i);
        }
        return;
    }
    size_t shown = limit > 0 && (size_t)limit < count ? (size_t)limit : count;
    for (size_t i = count; i > count - shown; i--) {
        print_traceback_entry(print, values + 3 * (i - 1));
    }
}

// While an exception is being printed its record is marked, so that a
// chain leading back to it ends there.  The mark is cleared on the way out
// even when printing raises.
struct print_mark_t {
    nlr_jump_callback_node_t node;
    ql_obj_exception_t *exc;
};

static void clear_print_mark(void *node) {
    ((print_mark_t *)node)->exc->marked = false;
}

void ql_obj_print_exception_with_limit(const ql_print_t *print, ql_obj_t exc, ql_int_t limit) {
    if (ql_obj_is_exception_instance(exc)) {
        print_mark_t mark;
        mark.exc = ql_obj_exception_get_native(exc);
        mark.exc->marked = true;
        nlr_push_jump_callback(&mark.node, clear_print_mark);
        ql_rom_error_text_t heading = nullptr;
        ql_obj_t chained = chained_exception(exc, &heading);
        if (chained != QL_OBJ_VOID && ql_obj_is_exception_instance(chained) &&
            !ql_obj_exception_get_native(chained)->marked) {
            ql_obj_print_exception_with_limit(print, chained, limit);
            ql_printf(print, "\n%S\n\n", heading);
        }
        print_traceback(print, exc, limit);
        nlr_pop_jump_callback(true);
    }
    ql_obj_print_helper(print, exc, PRINT_EXC);
    ql_print_str(print, "\n");
}

void ql_obj_print_exception(const ql_print_t *print, ql_obj_t exc) {
    ql_obj_print_exception_with_limit(print, exc, 0);
}
