// Running a dead object's __del__ for the collector.
#include "py/gc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/runtime.h"

void gc_finalise(void *obj) {
    ql_obj_t dest[2];
    ql_load_method_maybe(QL_OBJ_FROM_PTR(obj), QL_QSTR___del__, dest);
    if (dest[0] == QL_OBJ_VOID) {
        return;
    }
    // A failing finaliser must not stop the collection: report and go on.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_call_method_n_kw(0, 0, dest);
        nlr_pop();
    } else {
        ql_obj_print_exception(&ql_plat_print, (ql_obj_t)nlr.ret_val);
    }
}
