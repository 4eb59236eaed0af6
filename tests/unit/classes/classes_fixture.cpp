/*
 * Turns C functions into callable objects and classes for the tests by going through the
 * interpreter's own call path. A bare function becomes a variable-argument builtin record; to
 * serve as a method, that record is put inside a second object whose type carries the self-binding
 * flag. Such values go into a member list, which becomes the dict handed to type(name, bases,
 * dict). The text log is shared between test bodies and native callbacks and is emptied before
 * each test.
 */
#include "classes_fixture.h"

#include <memory>
#include <vector>

namespace classes_test {

std::string log;

namespace {

// Each record has its own heap allocation, so growing the vector moves only the pointers and
// object addresses already given out stay valid.
std::vector<std::unique_ptr<ql_obj_fun_builtin_var_t>> natives;

struct test_function_t {
    ql_obj_base_t base;
    ql_obj_t fun;
};

ql_obj_t test_function_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    return ql_call_function_n_kw(((test_function_t *)QL_OBJ_TO_PTR(self))->fun, n_args, n_kw, args);
}
// Named "function" like the interpreter's functions, so that a class's
// __new__ of this type becomes a static method.
QL_DEFINE_CONST_OBJ_TYPE(test_function_type, QL_QSTR_function, QL_TYPE_FLAG_SELF_BINDING, call, test_function_call);

ql_obj_t wrap(ql_obj_t fun) {
    test_function_t *o = (test_function_t *)ql_obj_malloc_helper(sizeof(test_function_t), &test_function_type);
    o->fun = fun;
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t new_native(uint32_t sig, void *fun) {
    auto record = std::make_unique<ql_obj_fun_builtin_var_t>();
    record->base.type = &ql_type_fun_builtin_var;
    record->sig = sig;
    // The lowest signature bit is set for functions that take a keyword map. It must agree with
    // the real function type, which the cast to void * has hidden.
    if (sig & 1) {
        record->fun.kw = (ql_fun_kw_t)fun;
    } else {
        record->fun.var = (ql_fun_var_t)fun;
    }
    natives.push_back(std::move(record));
    return QL_OBJ_FROM_PTR(natives.back().get());
}

} // namespace

ql_obj_t native(ql_fun_var_t fun) {
    return new_native(ql_obj_fun_make_sig(0, QL_OBJ_FUN_ARGS_MAX, false), (void *)fun);
}
ql_obj_t native_kw(ql_fun_kw_t fun) {
    return new_native(ql_obj_fun_make_sig(0, QL_OBJ_FUN_ARGS_MAX, true), (void *)fun);
}
ql_obj_t method(ql_fun_var_t fun) {
    return wrap(native(fun));
}
ql_obj_t method_kw(ql_fun_kw_t fun) {
    return wrap(native_kw(fun));
}

ql_obj_t dict_of(member_list members) {
    ql_obj_t dict = ql_obj_new_dict(0);
    for (const auto &[name, value] : members) {
        ql_obj_dict_store(dict, ql_obj_new_qstr(name), value);
    }
    return dict;
}

ql_obj_t make_class(qstr name, std::initializer_list<ql_obj_t> bases, member_list members) {
    ql_obj_t args[3] = {ql_obj_new_qstr(name), ql_obj_new_tuple(bases.size(), bases.begin()), dict_of(members)};
    return ql_call_function_n_kw(type_obj(&ql_type_type), 3, 0, args);
}

ql_obj_t call(ql_obj_t fun, std::initializer_list<ql_obj_t> args) {
    return ql_call_function_n_kw(fun, args.size(), 0, args.begin());
}

std::string repr(ql_obj_t o) {
    return obj_test::print_to_string(o, PRINT_REPR);
}
std::string str_of(ql_obj_t o) {
    return obj_test::print_to_string(o, PRINT_STR);
}
ql_obj_t attr(ql_obj_t o, qstr name) {
    return ql_load_attr(o, name);
}

} // namespace classes_test

void ClassesTest::SetUp() {
    RuntimeTest::SetUp();
    classes_test::log.clear();
}
