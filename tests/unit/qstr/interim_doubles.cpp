/*
 * Keeps a raised runtime error's message and jumps to the test's target, aborting when none is
 * set; console output gathers in a string.
 */
#include "tests/unit/qstr/interim_doubles.h"

#include <stdlib.h>

#include "py/runtime_raise.h"

ql_rom_error_text_t raised_runtime_error;
jmp_buf *runtime_error_target;
std::string console_output;

void ql_raise_RuntimeError(ql_rom_error_text_t msg) {
    raised_runtime_error = msg;
    if (runtime_error_target == nullptr) {
        abort();
    }
    longjmp(*runtime_error_target, 1);
}

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    console_output.append(str, len);
}
