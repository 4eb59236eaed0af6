// Weak stand-ins for the runtime pieces the collected heap and the print
// sinks reach for; the real ones take over once they are linked in.  The
// settings tests use them too.
#include "py/gc.h"
// The object model's stand-ins for types that arrive later.
#include "tests/unit/obj/doubles.cpp"

// The run cycle's collection, with the stack as the only extra root.
WEAK void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

// Finalisers need the runtime; nothing here has one.
WEAK void gc_finalise(void *) {
}

// Linked in with the number parsers but never reached by these tests.
WEAK ql_obj_t ql_obj_new_tuple(size_t, const ql_obj_t *) {
    std::abort();
}
WEAK void ql_obj_exception_add_traceback(ql_obj_t, qstr, size_t, qstr) {
    std::abort();
}
