// Function objects: native functions (constant records in flash), static
// and class method wrappers, bytecode functions, closures and their cells,
// bound methods, and the wrapper that checks `self` of a native method
// looked up on its class.
//
// Native functions come in two shapes.  A fixed-arity function takes exactly
// 0, 1, 2 or 3 objects and has one type per arity, so its record is one word
// after the header.  A variable function carries a signature word
//     min << 17 | max << 1 | takes_keywords
// (max QL_OBJ_FUN_ARGS_MAX = no limit) and receives (n_args, args) or, when
// it takes keywords, (n_args, args, map of the keyword pairs).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct ql_map_t;
struct ql_obj_dict_t;

typedef ql_obj_t (*ql_fun_0_t)();
typedef ql_obj_t (*ql_fun_1_t)(ql_obj_t);
typedef ql_obj_t (*ql_fun_2_t)(ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_3_t)(ql_obj_t, ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_var_t)(size_t n_args, const ql_obj_t *args);
typedef ql_obj_t (*ql_fun_kw_t)(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);

struct ql_obj_fun_builtin_fixed_t {
    ql_obj_base_t base;
    union {
        ql_fun_0_t _0;
        ql_fun_1_t _1;
        ql_fun_2_t _2;
        ql_fun_3_t _3;
    } fun;
};

struct ql_obj_fun_builtin_var_t {
    ql_obj_base_t base;
    uint32_t sig; // min << 17 | max << 1 | takes keywords
    union {
        ql_fun_var_t var;
        ql_fun_kw_t kw;
    } fun;
};

inline constexpr uint32_t QL_OBJ_FUN_ARGS_MAX = 0xFFFF;

constexpr size_t ql_obj_fun_sig_min(uint32_t sig) { return sig >> 17; }
constexpr size_t ql_obj_fun_sig_max(uint32_t sig) { return (sig >> 1) & 0xFFFF; }
constexpr bool ql_obj_fun_sig_takes_kw(uint32_t sig) { return (sig & 1) != 0; }

// staticmethod(f) and classmethod(f): the wrapped function.
struct ql_obj_static_class_method_t {
    ql_obj_base_t base;
    ql_obj_t fun;
};

extern const ql_obj_type_t ql_type_fun_builtin_0;
extern const ql_obj_type_t ql_type_fun_builtin_1;
extern const ql_obj_type_t ql_type_fun_builtin_2;
extern const ql_obj_type_t ql_type_fun_builtin_3;
extern const ql_obj_type_t ql_type_fun_builtin_var;
extern const ql_obj_type_t ql_type_staticmethod;
extern const ql_obj_type_t ql_type_classmethod;

#define QL_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_0}, {._0 = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_1}, {._1 = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_2}, {._2 = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_3}, {._3 = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                                           \
    const ql_obj_fun_builtin_var_t obj_name = {{&ql_type_fun_builtin_var},                                   \
                                               ql_obj_fun_make_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, false), \
                                               {.var = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const ql_obj_fun_builtin_var_t obj_name = {                                         \
        {&ql_type_fun_builtin_var}, ql_obj_fun_make_sig(n_args_min, n_args_max, false), {.var = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                  \
    const ql_obj_fun_builtin_var_t obj_name = {{&ql_type_fun_builtin_var},         \
                                               ql_obj_fun_make_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, true), \
                                               {.kw = fun_name}}
#define QL_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_staticmethod}, QL_OBJ_FROM_PTR(fun_obj)}
#define QL_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_classmethod}, QL_OBJ_FROM_PTR(fun_obj)}

// ---- bytecode functions ---------------------------------------------------------------------

// What a function's code refers to: its module, whose globals it runs in
// (the first two words are the module record: header and globals), and the
// constant tables its bytecode indexes.
struct ql_module_context_t {
    ql_obj_base_t base;
    ql_obj_dict_t *globals;
    const uint16_t *qstr_table;
    const ql_obj_t *obj_table;
};

struct ql_obj_fun_bc_t {
    ql_obj_base_t base;
    const ql_module_context_t *context;
    const void *const *child_table; // code of the functions defined inside this one
    const byte *bytecode;           // starts with the prelude
    // The positional defaults, then the keyword-default dict when there is one.
    ql_obj_t extra_args[];
};

extern const ql_obj_type_t ql_type_fun_bc;

// Provided by the interpreter: the call (binding the arguments and running
// the bytecode) and the name, which is read from the prelude.
ql_obj_t ql_obj_fun_bc_call(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
qstr ql_obj_fun_get_name(ql_obj_t fun);

// def_args: null, or a 2-tuple (positional defaults tuple or null, keyword
// defaults dict or null).
ql_obj_t ql_obj_new_fun_bc(const ql_obj_t *def_args, const byte *bytecode, const ql_module_context_t *context,
                           const void *const *child_table);

// ---- closures and cells -----------------------------------------------------------------------

// A variable shared between a function and the functions nested in it.
// Cells are handled only by the interpreter; they never reach Python code.
struct ql_obj_cell_t {
    ql_obj_base_t base;
    ql_obj_t obj;
};

// A function with the cells it closes over; a call passes the cells first.
struct ql_obj_closure_t {
    ql_obj_base_t base;
    ql_obj_t fun;
    size_t n_closed;
    ql_obj_t closed[];
};

extern const ql_obj_type_t ql_type_cell;
extern const ql_obj_type_t ql_type_closure;

ql_obj_t ql_obj_new_cell(ql_obj_t obj);
ql_obj_t ql_obj_new_closure(ql_obj_t fun, size_t n_closed, const ql_obj_t *closed);

// ---- bound methods and checked native methods ----------------------------------------------------

struct ql_obj_bound_meth_t {
    ql_obj_base_t base;
    ql_obj_t meth;
    ql_obj_t self;
};
extern const ql_obj_type_t ql_type_bound_meth;
ql_obj_t ql_obj_new_bound_meth(ql_obj_t meth, ql_obj_t self);

// A native method looked up on its class: calling it checks that the first
// argument is exactly of `type`.
struct ql_obj_checked_fun_t {
    ql_obj_base_t base;
    const ql_obj_type_t *type;
    ql_obj_t fun;
};
extern const ql_obj_type_t ql_type_checked_fun;
ql_obj_t ql_obj_new_checked_fun(const ql_obj_type_t *type, ql_obj_t fun);
