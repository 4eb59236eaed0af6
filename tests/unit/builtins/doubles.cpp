// Stand-ins for what the core calls outside itself: the run cycle's
// collector entry and jump failure, and areas that have not landed (the
// streams).  Weak where the real one may arrive.
#include <cstdlib>

#include "py/obj.h"
#include "py/runtime.h"

#define WEAK __attribute__((weak))

// The tests keep their objects where no collector looks: an import's
// collection must not free them.  Counted, so a test can see it happened.
int builtins_test_collections = 0;
void gc_collect() {
    builtins_test_collections++;
}

void nlr_jump_fail(void *) {
    abort();
}

// An iterator whose record carries its own iternext after the header.
struct polymorph_iter_t {
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
};
static ql_obj_t polymorph_iternext(ql_obj_t self) {
    return ((polymorph_iter_t *)QL_OBJ_TO_PTR(self))->iternext(self);
}
extern const ql_obj_type_t ql_type_polymorph_iter WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iternext);

WEAK ql_obj_t ql_stream_unbuffered_iter(ql_obj_t) {
    return QL_OBJ_EXHAUSTED;
}

struct ql_stream_p_t;
WEAK const ql_stream_p_t *ql_get_stream_raise(ql_obj_t, int) {
    ql_raise_msg_str(&ql_type_OSError, "stream operation not supported");
}
WEAK void ql_stream_write_adaptor(void *, const char *, size_t) {
}
