// Interim stand-ins while the interpreter state, the raise core and the
// console are built elsewhere: this file and interim_doubles.cpp go away
// when py/state.h gets its definition and the raise functions and
// supervisor/shared/serial.h land.
#pragma once

#include <setjmp.h>
#include <stddef.h>

#include <string>

#include "py/misc.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/translate.h"

struct qstr_state_interim_t {
    const qstr_pool_t *last_pool;
    byte *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
};
extern qstr_state_interim_t qstr_state_interim;
#define QL_STATE_QSTR(x) (qstr_state_interim.x)

// ql_raise_RuntimeError lands here with its message.
extern ql_rom_error_text_t raised_runtime_error;
extern jmp_buf *runtime_error_target;

// Runs f; the message of the RuntimeError it raised, or null.
template <typename F>
ql_rom_error_text_t runtime_error_of(F f) {
    jmp_buf here;
    raised_runtime_error = nullptr;
    runtime_error_target = &here;
    if (setjmp(here) == 0) {
        f();
    }
    runtime_error_target = nullptr;
    return raised_runtime_error;
}

// What the console received.
extern std::string console_output;
