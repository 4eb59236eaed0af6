// Raw code: a compiled function before it is bound to a module context and
// default arguments.  One exists per scope of a compilation (and per
// function of a loaded .qlx file); making a function object from it is
// cheap and happens each time a def runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/obj.h"

enum : uint8_t {
    QL_CODE_UNUSED = 0,
    QL_CODE_RESERVED = 1, // scope created, not yet emitted
    QL_CODE_BYTECODE = 2,
    // 3-5 are kinds of native code, which this build never creates.
};

// The first two bytes are 0, which bare function data never is (its
// signature and size bytes are never both 0): code that receives either
// can tell them apart.
struct ql_raw_code_t {
    uint8_t proto_fun_indicator[2];
    uint8_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const byte *fun_data;             // prelude, then bytecode
    const ql_raw_code_t *const *children; // child operands index this
    size_t fun_data_len;
    size_t n_children;
};

ql_raw_code_t *ql_emit_glue_new_raw_code();

// Makes rc a bytecode function; generator and async from the scope flags.
void ql_emit_glue_assign_bytecode(ql_raw_code_t *rc, const byte *code, size_t len, const ql_raw_code_t *const *children,
                                  size_t n_children, unsigned scope_flags);

struct ql_module_context_t;

// The wrapper types that make calling a generator or coroutine function
// create the generator instead of running it (the interpreter's).
extern const ql_obj_type_t ql_type_gen_wrap;
extern const ql_obj_type_t ql_type_coro_wrap;

// A function object for rc in context.  def_args: null, or the positional
// defaults tuple (or null) and the keyword defaults dict (or null).
ql_obj_t ql_make_function_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                         const ql_obj_t *def_args);
// A closure over the low byte of n_closed_over cells; with bit 8 set, args
// starts with the two default values and the cells follow them.
ql_obj_t ql_make_closure_from_proto_fun(const ql_raw_code_t *rc, const ql_module_context_t *context,
                                        size_t n_closed_over, const ql_obj_t *args);
