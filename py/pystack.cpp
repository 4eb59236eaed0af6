/*
 * Bump allocation over one region held in thread state: allocation raises the current top, and a
 * free lowers it, dropping every later block too.
 */
#include "py/pystack.h"

#include <stdint.h>

#include "py/objexcept.h"
#include "py/runtime_raise.h"
#include "py/state.h"

// Only sizes are rounded, never addresses, so blocks are 8-aligned only if start is.
void ql_pystack_init(void *start, void *end) {
    QL_STATE_THREAD(pystack_start) = (uint8_t *)start;
    QL_STATE_THREAD(pystack_end) = (uint8_t *)end;
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *ql_pystack_alloc(size_t n_bytes) {
    size_t room = (size_t)(QL_STATE_THREAD(pystack_end) - QL_STATE_THREAD(pystack_cur));
    // The first test rejects huge sizes before rounding can wrap: 0xFFFFFFFD + 7 would become 4
    // and mask to 0. The second catches padding, as when 5 bytes round to 8 with 6 left.
    if (n_bytes > room || ((n_bytes + QL_PYSTACK_ALIGN - 1) & ~(QL_PYSTACK_ALIGN - 1)) > room) {
        ql_raise_type_arg(&ql_type_RuntimeError, ql_obj_new_qstr(QL_QSTR_pystack_space_exhausted));
    }
    n_bytes = (n_bytes + QL_PYSTACK_ALIGN - 1) & ~(QL_PYSTACK_ALIGN - 1);
    uint8_t *ptr = QL_STATE_THREAD(pystack_cur);
    QL_STATE_THREAD(pystack_cur) = ptr + n_bytes;
    return ptr;
}

void ql_pystack_free(void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    // A pointer above the top is ignored, since storing it would raise the top over unallocated
    // bytes.
    if (p >= QL_STATE_THREAD(pystack_start) && p <= QL_STATE_THREAD(pystack_cur)) {
        QL_STATE_THREAD(pystack_cur) = p;
    }
}

size_t ql_pystack_usage() {
    return (size_t)(QL_STATE_THREAD(pystack_cur) - QL_STATE_THREAD(pystack_start));
}

size_t ql_pystack_limit() {
    return (size_t)(QL_STATE_THREAD(pystack_end) - QL_STATE_THREAD(pystack_start));
}
