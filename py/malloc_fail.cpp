// The failure reports of the heap and of the C-stack check, in a file of
// their own: tests of the heap link stand-ins for them.
#include "py/runtime_raise.h"
#include "py/state.h"

void ql_raise_recursion_depth() {
    ql_raise_RuntimeError(QL_ERROR_TEXT("maximum recursion depth exceeded"));
}

void m_malloc_fail(size_t num_bytes) {
    if (QL_STATE_THREAD(gc_lock_depth) != 0) {
        ql_raise_msg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ql_raise_msg_varg(&ql_type_MemoryError, QL_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (ql_uint_t)num_bytes);
}
