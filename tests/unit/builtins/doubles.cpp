// Stand-ins for what the core calls outside itself: the run cycle's
// collector entry and jump failure, and the polymorphic iterator that has
// not landed.  Weak where the real one may arrive.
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
