/*
 * Finds native methods in a type's constant table and calls them directly, renders objects as
 * text, and builds tuples and strings to serve as arguments and keys. A call runs from table
 * lookup through class method unwrapping to a dispatch on the function's type. A missing method or
 * a wrong fixed argument count adds a test failure and yields QL_OBJ_VOID, so the test itself goes
 * on.
 */
#include "map_fixture.h"

#include <cstring>

#include "py/print.h"
#include "py/runtime.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/qstr.h"

namespace map_test {

ql_obj_t call(const ql_obj_type_t *type, qstr name, std::initializer_list<ql_obj_t> args, ql_map_t *kw) {
    const ql_obj_dict_t *locals = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    ql_map_elem_t *slot = ql_map_lookup(const_cast<ql_map_t *>(&locals->map), ql_obj_new_qstr(name), QL_MAP_LOOKUP);
    if (slot == nullptr) {
        ADD_FAILURE() << qstr_str(type->name) << " has no method " << qstr_str(name);
        return QL_OBJ_VOID;
    }
    // Must precede the copy loop, which tests no bounds: eight arguments plus a leading type just
    // fill argv.
    if (args.size() > CALL_MAX_ARGS) {
        ADD_FAILURE() << "more than " << CALL_MAX_ARGS << " arguments";
        return QL_OBJ_VOID;
    }
    // Room for the type in front of a class method's arguments.
    ql_obj_t argv[CALL_MAX_ARGS + 1];
    size_t argc = 0;
    ql_obj_t fun = slot->value;
    // The type counts in argc, so a two-argument class method takes one argument from the caller.
    // The dispatch below needs the inner function, not the wrapper.
    if (ql_obj_get_type(fun) == &ql_type_classmethod) {
        argv[argc++] = QL_OBJ_FROM_PTR(type);
        fun = ((const ql_obj_static_class_method_t *)QL_OBJ_TO_PTR(fun))->fun;
    }
    for (ql_obj_t arg : args) {
        argv[argc++] = arg;
    }
    const ql_obj_type_t *fun_type = ql_obj_get_type(fun);
    const auto *fixed = (const ql_obj_fun_builtin_fixed_t *)QL_OBJ_TO_PTR(fun);
    const auto *var = (const ql_obj_fun_builtin_var_t *)QL_OBJ_TO_PTR(fun);
    size_t fixed_count = fun_type == &ql_type_fun_builtin_1 ? 1
                         : fun_type == &ql_type_fun_builtin_2 ? 2
                         : fun_type == &ql_type_fun_builtin_3 ? 3
                                                              : 0;
    if (fixed_count != 0 && argc != fixed_count) {
        ADD_FAILURE() << qstr_str(name) << " takes " << fixed_count << " arguments, not " << argc;
        return QL_OBJ_VOID;
    }
    switch (fixed_count) {
    case 1:
        return fixed->fun._1(argv[0]);
    case 2:
        return fixed->fun._2(argv[0], argv[1]);
    case 3:
        return fixed->fun._3(argv[0], argv[1], argv[2]);
    default:
        break;
    }
    // Bit 0 is the keyword flag, bits 1 to 16 the maximum, the rest the minimum. For 1 to 2
    // arguments without keywords sig is 131076: shifted by 17 it gives 1, shifted by 1 and masked
    // it gives 2.
    size_t n_min = var->sig >> 17;
    size_t n_max = (var->sig >> 1) & 0xFFFF;
    EXPECT_TRUE(argc >= n_min && argc <= n_max) << "argument count outside the signature";
    if (var->sig & 1) {
        return var->fun.kw(argc, argv, kw);
    }
    return var->fun.var(argc, argv);
}

namespace {
void append_strn(void *data, const char *text, size_t len) {
    static_cast<std::string *>(data)->append(text, len);
}
} // namespace

std::string repr(ql_obj_t o) {
    return obj_test::print_to_string(o, PRINT_REPR);
}

std::string json(ql_obj_t o) {
    std::string text;
    ql_print_ext_t print = {{&text, append_strn}, ", ", ": "};
    ql_obj_print_helper(&print.base, o, PRINT_JSON);
    return text;
}

ql_obj_t tuple(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}

// Makes a new record even when a qstr with the same text exists, which lets tests mix both key
// forms. The terminator is copied, but len and hash leave it out.
ql_obj_t str(const char *text) {
    ql_obj_str_t *s = (ql_obj_str_t *)ql_obj_malloc_helper(sizeof(ql_obj_str_t), &ql_type_str);
    s->len = std::strlen(text);
    byte *data = (byte *)m_malloc(s->len + 1);
    std::memcpy(data, text, s->len + 1);
    s->data = data;
    s->hash = qstr_compute_hash(data, s->len);
    return QL_OBJ_FROM_PTR(s);
}

} // namespace map_test
