// The seam the integer tests replace besides the run cycle's (shared):
// traceback entries are recorded so a test can see where a parse error
// points.  Everything else is the real core.
#include "int_fixture.h"
#include "py/objexcept.h"

#include "tests/support/run_cycle_doubles.cpp"

#define WEAK __attribute__((weak))

using int_test::seen;

// ---- tracebacks ----------------------------------------------------------------------------------

WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    (void)exc;
    (void)block;
    seen.file = file;
    seen.line = line;
    seen.calls++;
}
