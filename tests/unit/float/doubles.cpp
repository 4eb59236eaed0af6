// The seams the float tests replace: the collector entry (nothing to
// collect), a raise with no handler, the console, and traceback entries,
// which these tests do not look at.  Everything else is the real core.
#include <cstdlib>

#include "py/objexcept.h"
#include "py/runtime.h"

#define WEAK __attribute__((weak))

WEAK void gc_collect() {}
WEAK void nlr_jump_fail(void *val) {
    (void)val;
    std::abort();
}
WEAK void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    (void)str;
    (void)len;
}
WEAK void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    (void)exc;
    (void)file;
    (void)line;
    (void)block;
}
