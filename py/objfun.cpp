// Native function types, static and class method wrappers, and the
// self-checking wrapper of native methods.
#include <string.h>

#include "py/map.h"
#include "py/runtime.h"

// ---- native functions ---------------------------------------------------------------------------

// Native functions bind to self when found in a type's method table.
inline constexpr uint16_t FUN_BUILTIN_FLAGS = QL_TYPE_FLAG_SELF_BINDING | QL_TYPE_FLAG_BUILTIN_FUNCTION;

// Does no type check of its own: it is reached from the call slots of the fixed-arity types, and
// the slot taken tells which member of the `fun` union is set.
static const ql_obj_fun_builtin_fixed_t *fixed_fun(ql_obj_t self) {
    return (const ql_obj_fun_builtin_fixed_t *)QL_OBJ_TO_PTR(self);
}

// The fixed-arity calls share one pattern: the count check runs first, because the function takes
// its arguments by position and args holds just n_args positional words. Without it, args[0] could
// be read past the end.
static ql_obj_t fun_builtin_0_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)args;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 0, false));
    return fixed_fun(self)->fun._0();
}

static ql_obj_t fun_builtin_1_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    return fixed_fun(self)->fun._1(args[0]);
}

static ql_obj_t fun_builtin_2_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // Minimum and maximum are both 2, so one or three arguments are rejected before args[1] is
    // read. The signature word is 2 << 17 | 2 << 1 = 262148.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(2, 2, false));
    return fixed_fun(self)->fun._2(args[0], args[1]);
}

static ql_obj_t fun_builtin_3_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(3, 3, false));
    return fixed_fun(self)->fun._3(args[0], args[1], args[2]);
}

// Here the arity comes from the record's signature word, whose lowest bit also picks the union
// member to call, so the two must agree when a record is defined.
static ql_obj_t fun_builtin_var_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_fun_builtin_var_t *self = (const ql_obj_fun_builtin_var_t *)QL_OBJ_TO_PTR(self_in);
    ql_arg_check_num_sig(n_args, n_kw, self->sig);
    if (!ql_obj_fun_sig_takes_kw(self->sig)) {
        return self->fun.var(n_args, args);
    }
    ql_map_t kw_args;
    // The keyword pairs lie right after the positional arguments, so the map is laid over them:
    // with n_args 2 and n_kw 1, the key is args[2] and the value args[3]. The map itself lives in
    // this stack frame, so a function must not keep the pointer after it returns.
    ql_map_init_fixed_table(&kw_args, n_kw, (const ql_rom_map_elem_t *)(args + n_args));
    return self->fun.kw(n_args, args, &kw_args);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_0, QL_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_1, QL_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_2, QL_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_3, QL_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_var, QL_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// ---- staticmethod and classmethod -------------------------------------------------------------------

static ql_obj_t static_class_method_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    // Allocated with the type that was called, which lets one constructor serve both staticmethod
    // and classmethod.
    ql_obj_static_class_method_t *o =
        (ql_obj_static_class_method_t *)ql_obj_malloc_helper(sizeof(ql_obj_static_class_method_t), type);
    o->fun = args[0];
    return QL_OBJ_FROM_PTR(o);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_staticmethod, QL_QSTR_staticmethod, QL_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_classmethod, QL_QSTR_classmethod, QL_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);

// ---- the self-checking wrapper ---------------------------------------------------------------------

static ql_obj_t checked_fun_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_checked_fun_t *self = (const ql_obj_checked_fun_t *)QL_OBJ_TO_PTR(self_in);
    // The comparison is for the exact type, so an instance of a subclass is refused too. With no
    // arguments there is nothing to check, and the wrapped function is called with n_args 0.
    if (n_args > 0 && ql_obj_get_type(args[0]) != self->type) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)QL_QSTR_self,
                                (qstr)self->type->name, (qstr)ql_obj_get_type(args[0])->name);
    }
    return ql_call_function_n_kw(self->fun, n_args, n_kw, args);
}

// Unlike the native function types, this one has no self-binding flag, so the caller passes self
// as the first argument.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_checked_fun, QL_QSTR_function, QL_TYPE_FLAG_NONE, call, checked_fun_call);

ql_obj_t ql_obj_new_checked_fun(const ql_obj_type_t *type, ql_obj_t fun) {
    ql_obj_checked_fun_t *o = (ql_obj_checked_fun_t *)ql_obj_malloc_helper(sizeof(ql_obj_checked_fun_t),
                                                                             &ql_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return QL_OBJ_FROM_PTR(o);
}
