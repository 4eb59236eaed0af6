// The object model's and the dict tests' doubles (integers, strings,
// iteration, argument parsing, native function types), and the helpers of
// the sequence tests.
#include "seq_fixture.h"

#include "py/print.h"
#include "py/runtime.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime_raise.h"
#include "py/sequence.h"

#include "tests/unit/map/map_fixture.cpp"
#include "tests/unit/map/runtime_doubles.cpp"
#include "tests/unit/obj/doubles.cpp"
#include "tests/unit/obj/obj_fixture.cpp"

// The doubles define tuple, list and the empty tuple weakly, which keeps
// the linker from fetching the real modules from the library: naming a
// function only they define brings them in, and their strong definitions win.
[[gnu::used]] const void *const seq_modules_linked[] = {
    (const void *)&ql_obj_tuple_get,
    (const void *)&ql_obj_list_get,
};

namespace seq_test {

ql_obj_t list_of(const std::vector<int> &values) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (int v : values) {
        ql_obj_list_append(list, ql_obj_new_small_int(v));
    }
    return list;
}

ql_obj_t tuple_of(const std::vector<int> &values) {
    std::vector<ql_obj_t> items;
    for (int v : values) {
        items.push_back(ql_obj_new_small_int(v));
    }
    return ql_obj_new_tuple(items.size(), items.data());
}

std::vector<int> ints(ql_obj_t seq) {
    std::vector<int> out;
    ql_obj_iter_buf_t buf;
    ql_obj_t iter = ql_getiter(seq, &buf);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        out.push_back((int)obj_test::bigint_value(item));
    }
    return out;
}

ql_obj_t call(const ql_obj_type_t *type, qstr name, std::initializer_list<ql_obj_t> args, ql_map_t *kw) {
    const ql_obj_dict_t *locals = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    ql_map_elem_t *slot = ql_map_lookup(const_cast<ql_map_t *>(&locals->map), ql_obj_new_qstr(name), QL_MAP_LOOKUP);
    if (slot == nullptr) {
        ADD_FAILURE() << "no method " << qstr_str(name);
        return QL_OBJ_VOID;
    }
    const ql_obj_t *a = args.begin();
    const ql_obj_type_t *fun_type = ql_obj_get_type(slot->value);
    const auto *fixed = (const ql_obj_fun_builtin_fixed_t *)QL_OBJ_TO_PTR(slot->value);
    const auto *var = (const ql_obj_fun_builtin_var_t *)QL_OBJ_TO_PTR(slot->value);
    if (fun_type == &ql_type_fun_builtin_1) {
        return fixed->fun._1(a[0]);
    }
    if (fun_type == &ql_type_fun_builtin_2) {
        return fixed->fun._2(a[0], a[1]);
    }
    if (fun_type == &ql_type_fun_builtin_3) {
        return fixed->fun._3(a[0], a[1], a[2]);
    }
    return (var->sig & 1) ? var->fun.kw(args.size(), a, kw) : var->fun.var(args.size(), a);
}

std::vector<ql_obj_t> record_items(ql_obj_t list) {
    size_t len;
    ql_obj_t *items;
    ql_obj_list_get(list, &len, &items);
    return std::vector<ql_obj_t>(items, items + len);
}

ql_obj_t key_function(ql_fun_1_t fun) {
    auto *obj = m_new_obj(ql_obj_fun_builtin_fixed_t);
    obj->base.type = &ql_type_fun_builtin_1;
    obj->fun._1 = fun;
    return QL_OBJ_FROM_PTR(obj);
}

} // namespace seq_test
