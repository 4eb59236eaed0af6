// The failure reports of the heap and of the C-stack check, in a file of
// their own: tests of the heap link stand-ins for them.
#include "py/runtime_raise.h"
#include "py/state.h"

// Raised with the stack nearly used up: the message is an interned string,
// so no formatting or message expansion (each with buffers of its own on
// the stack) runs on the way out.
void ql_raise_recursion_depth() {
    ql_raise_type_arg(&ql_type_RuntimeError, ql_obj_new_qstr(QL_QSTR_maximum_space_recursion_space_depth_space_exceeded));
}

void m_malloc_fail(size_t num_bytes) {
    if (QL_STATE_THREAD(gc_lock_depth) != 0) {
        ql_raise_msg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ql_raise_msg_varg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (ql_uint_t)num_bytes);
}
