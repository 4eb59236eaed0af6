// The object model's and the runtime's shared fixtures, and weak stand-ins
// for the sequence constructors until the real ones are linked.
#include <cstring>

#include "py/objdict.h"
#include "py/runtime.h"

#include "tests/unit/obj/doubles.cpp"
#include "tests/unit/obj/obj_fixture.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"

#define WEAK __attribute__((weak))

WEAK ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    ql_obj_tuple_t *t =
        (ql_obj_tuple_t *)ql_obj_malloc_helper(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t), &ql_type_tuple);
    t->len = n;
    if (n > 0) {
        memcpy(t->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(t);
}

WEAK ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items) {
    ql_obj_list_t *l = (ql_obj_list_t *)ql_obj_malloc_helper(sizeof(ql_obj_list_t), &ql_type_list);
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = m_new(ql_obj_t, l->alloc);
    memset(l->items, 0, l->alloc * sizeof(ql_obj_t));
    if (n > 0) {
        memcpy(l->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(l);
}

WEAK ql_obj_t ql_obj_list_append(ql_obj_t list, ql_obj_t item) {
    ql_obj_list_t *l = (ql_obj_list_t *)QL_OBJ_TO_PTR(list);
    if (l->len == l->alloc) {
        l->items = (ql_obj_t *)m_realloc(l->items, 2 * l->alloc * sizeof(ql_obj_t));
        memset(l->items + l->alloc, 0, l->alloc * sizeof(ql_obj_t));
        l->alloc *= 2;
    }
    l->items[l->len++] = item;
    return QL_CONST_NONE;
}

// ---- what the runtime reaches in modules not linked here --------------------------------------------

static ql_obj_t builtin_next(size_t n_args, const ql_obj_t *args) {
    ql_obj_t item = ql_iternext(args[0]);
    if (item == QL_OBJ_EXHAUSTED) {
        if (n_args > 1) {
            return args[1];
        }
        ql_raise_StopIteration(QL_OBJ_VOID);
    }
    return item;
}
extern const ql_obj_fun_builtin_var_t ql_builtin_next_obj WEAK;
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_next_obj, 1, 2, builtin_next);

static const ql_rom_map_elem_t builtins_table[] = {
    {ql_obj_new_qstr(QL_QSTR_object), QL_OBJ_FROM_PTR(&ql_type_object)},
};
extern const ql_obj_dict_t ql_module_builtins_globals WEAK;
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, builtins_table);

WEAK ql_obj_t ql_stream_unbuffered_iter(ql_obj_t) {
    return QL_OBJ_EXHAUSTED;
}

WEAK void ql_obj_print_exception(const ql_print_t *, ql_obj_t exc) {
    obj_test::console += obj_test::exc_text(exc) + "\n";
}

WEAK void ql_obj_exception_add_traceback(ql_obj_t, qstr, size_t, qstr) {
}
