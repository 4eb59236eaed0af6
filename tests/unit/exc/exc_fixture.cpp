/*
 * Builds exceptions whose traceback entries are written by hand and captures their printed form;
 * SetUp empties the shared written string, so no test sees stream text left by an earlier one.
 */
#include "exc_fixture.h"

#include "py/qstr.h"
#include "py/vstr.h"

namespace exc_test {

ql_obj_t new_exc(const ql_obj_type_t *type, const char *text) {
    // No text means no arguments at all, unlike one empty string.
    if (text == nullptr) {
        return ql_obj_new_exception(type);
    }
    return ql_obj_new_exception_arg1(type, runtime_test::str(text));
}

ql_obj_t with_frames(ql_obj_t exc, std::initializer_list<frame_t> frames) {
    for (const frame_t &f : frames) {
        ql_obj_exception_add_traceback(exc, qstr_from_str(f.file), f.line,
                                       f.block != nullptr ? qstr_from_str(f.block) : QL_QSTRnull);
    }
    return exc;
}

std::string printed(ql_obj_t exc, ql_int_t limit) {
    obj_test::capture_t out;
    ql_obj_print_exception_with_limit(&out.print, exc, limit);
    return out.text;
}

} // namespace exc_test

void ExcTest::SetUp() {
    RuntimeTest::SetUp();
    exc_test::written.clear();
}
