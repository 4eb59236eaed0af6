// Exceptions with tracebacks built entry by entry, as the interpreter
// records them while a raise leaves each frame, and their printed text.
#pragma once

#include <initializer_list>
#include <string>

#include "py/objexcept.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace exc_test {

// One frame: its file, line and function name (null for none).
struct frame_t {
    const char *file;
    size_t line;
    const char *block;
};

// An exception of type with the message text (no arguments when null).
ql_obj_t new_exc(const ql_obj_type_t *type, const char *text);
// Adds the frames, innermost first.
ql_obj_t with_frames(ql_obj_t exc, std::initializer_list<frame_t> frames);
// What ql_obj_print_exception_with_limit prints.
std::string printed(ql_obj_t exc, ql_int_t limit = 0);

// A stream whose writes collect into `written`.
extern std::string written;
ql_obj_t new_capture_stream();

} // namespace exc_test

class ExcTest : public RuntimeTest {
protected:
    void SetUp() override;
};
