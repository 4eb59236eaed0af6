// Generators and coroutines.
//
// Calling a generator function (or an async def function) runs nothing: it
// binds the arguments into a frame kept inside a new generator (or
// coroutine) instance, and each resume runs that frame up to its next
// yield.  The function objects are ordinary bytecode function records
// whose type is one of the two wrapper types (ql_type_gen_wrap,
// ql_type_coro_wrap).
#pragma once

#include "py/bc.h"
#include "py/emitglue.h" // the function wrapper types
#include "py/runtime.h"

// pend_exc: None while idle, null while running, otherwise an exception to
// raise in the frame at its next resume.  The frame's ip is null once the
// generator has finished.
struct ql_obj_gen_instance_t {
    ql_obj_base_t base;
    ql_obj_t pend_exc;
    ql_code_state_t code_state; // frame of the function's size follows
};

extern const ql_obj_type_t ql_type_gen_instance;
extern const ql_obj_type_t ql_type_coro_instance;

// Runs the generator with send_value (or throws throw_value into it): YIELD
// with the yielded value, NORMAL with the return value (None for a
// generator already finished), EXCEPTION with the exception it let escape.
ql_vm_return_kind_t ql_obj_gen_resume(ql_obj_t self, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val);
