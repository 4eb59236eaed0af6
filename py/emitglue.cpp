// Raw code records.
#include "py/emitglue.h"

#include <string.h>

#include "py/bc.h"
#include "py/mem.h"

// Makes zeroed raw code records, then turns them into bytecode functions; the zeroing also sets
// the two indicator bytes that tell a record from bare function data.
ql_raw_code_t *ql_emit_glue_new_raw_code() {
    ql_raw_code_t *rc = m_new_obj(ql_raw_code_t);
    memset(rc, 0, sizeof(*rc));
    rc->kind = QL_CODE_RESERVED;
    return rc;
}

// Keeps the code and children pointers without copying, so both arrays must outlive rc.
void ql_emit_glue_assign_bytecode(ql_raw_code_t *rc, const byte *code, size_t len, const ql_raw_code_t *const *children,
                                  size_t n_children, unsigned scope_flags) {
    rc->kind = QL_CODE_BYTECODE;
    rc->is_generator = (scope_flags & QL_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & QL_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = n_children;
}
