// The runtime's fixture and its service doubles, shared with this program
// (the interpreter runs on the real tuples, lists and type type); the
// traceback double below records entries so tests can read them, so the
// runtime's no-op one is renamed out of the way.  The real bytecode calls
// win over the runtime's stand-ins for them.
#define ql_obj_exception_add_traceback runtime_doubles_add_traceback
#include "tests/support/runtime_service_doubles.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"
#undef ql_obj_exception_add_traceback

#include "vm_fixture.h"

std::vector<vm_test::traceback_entry_t> vm_test::traceback_log;

__attribute__((weak)) void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block) {
    vm_test::traceback_log.push_back({exc, file, line, block});
}
