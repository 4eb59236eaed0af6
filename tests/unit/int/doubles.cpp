// The seams the integer tests replace: traceback entries are recorded so a
// test can see where a parse error points, and the collector entry and a
// raise with no handler do nothing the tests could notice.  Everything else
// is the real core.
#include <cstdlib>

#include "int_fixture.h"
#include "py/objexcept.h"

#define WEAK __attribute__((weak))

using int_test::seen;

// ---- tracebacks and the run cycle -------------------------------------------------------------------

WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    (void)exc;
    (void)block;
    seen.file = file;
    seen.line = line;
    seen.calls++;
}

WEAK void gc_collect() {}
WEAK void nlr_jump_fail(void *val) {
    (void)val;
    std::abort();
}
