// Stand-ins for interfaces of other parts of the firmware that have not
// landed yet: the runtime's iteration, method lookup, calls,
// exception printing, argument parsing, tuples, native function objects,
// class methods and the extended print sink.  The heap, maps, dicts and
// sets are written against these exact names; each block goes once its
// owner's header exists.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/print.h"
#include "supervisor/shared/safe_mode.h"

struct ql_map_t;


// ---- runtime: iteration, calls, tuples, argument parsing ------------------------
ql_obj_t ql_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf);
ql_obj_t ql_iternext(ql_obj_t iter);
ql_obj_t ql_call_function_0(ql_obj_t fun);
void ql_load_method_maybe(ql_obj_t base, qstr attr, ql_obj_t *dest);
ql_obj_t ql_call_method_n_kw(size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_print_exception(const ql_print_t *print, ql_obj_t exc);
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);

enum : uint16_t {
    QL_ARG_BOOL = 1,
    QL_ARG_INT = 2,
    QL_ARG_OBJ = 3,
    QL_ARG_KIND_MASK = 0xFF,
    QL_ARG_REQUIRED = 0x100,
    QL_ARG_KW_ONLY = 0x200,
};
union ql_arg_val_t {
    bool u_bool;
    ql_int_t u_int;
    ql_obj_t u_obj;
    ql_obj_t u_rom_obj;
};
struct ql_arg_t {
    uint16_t qst;
    uint16_t flags;
    ql_arg_val_t defval;
};
void ql_arg_parse_all(size_t n_pos, const ql_obj_t *pos, ql_map_t *kws, size_t n_allowed, const ql_arg_t *allowed,
                      ql_arg_val_t *out);

// ---- runtime: native function objects and class methods -------------------------
typedef ql_obj_t (*ql_fun_1_t)(ql_obj_t);
typedef ql_obj_t (*ql_fun_2_t)(ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_3_t)(ql_obj_t, ql_obj_t, ql_obj_t);
typedef ql_obj_t (*ql_fun_var_t)(size_t n_args, const ql_obj_t *args);
typedef ql_obj_t (*ql_fun_kw_t)(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);

struct ql_obj_fun_builtin_fixed_t {
    ql_obj_base_t base;
    union {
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
struct ql_obj_static_class_method_t {
    ql_obj_base_t base;
    ql_obj_t fun;
};
extern const ql_obj_type_t ql_type_fun_builtin_1;
extern const ql_obj_type_t ql_type_fun_builtin_2;
extern const ql_obj_type_t ql_type_fun_builtin_3;
extern const ql_obj_type_t ql_type_fun_builtin_var;
extern const ql_obj_type_t ql_type_classmethod;

inline constexpr uint32_t QL_OBJ_FUN_ARGS_MAX = 0xFFFF;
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
#define QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)                      \
    const ql_obj_fun_builtin_var_t obj_name = {                                                              \
        {&ql_type_fun_builtin_var}, ql_obj_fun_make_sig(n_args_min, n_args_max, false), {.var = fun_name}}
#define QL_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                                            \
    const ql_obj_fun_builtin_var_t obj_name = {                                                              \
        {&ql_type_fun_builtin_var}, ql_obj_fun_make_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}
#define QL_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_classmethod}, QL_OBJ_FROM_PTR(fun_obj)}

// ---- print: the sink the JSON writer passes, with its separators ------------------
struct ql_print_ext_t {
    ql_print_t base;
    const char *item_separator;
    const char *key_separator;
};
