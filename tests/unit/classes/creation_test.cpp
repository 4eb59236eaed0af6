// Making classes: type(name, bases, dict), __build_class__, and what the
// class object answers about itself.
#include "classes_fixture.h"

#include "py/objexcept.h"
#include "py/runtime.h"

using namespace classes_test;
using runtime_test::q;
using runtime_test::raised_text;
using runtime_test::small;
using runtime_test::tuple;

TEST_F(ClassesTest, TypeOfOneArgumentIsItsType) {
    EXPECT_EQ(call(type_obj(&ql_type_type), {small(1)}), type_obj(&ql_type_int));
    ql_obj_t c = make_class(QL_QSTR_C, {}, {});
    // The type of an instance is the class object itself, so identity is compared and not a
    // printed name.
    EXPECT_EQ(call(type_obj(&ql_type_type), {call(c, {})}), c);
    EXPECT_EQ(call(type_obj(&ql_type_type), {c}), type_obj(&ql_type_type));
    EXPECT_EQ(repr(c), "<class 'C'>");
}

TEST_F(ClassesTest, TypeRejectsBadArguments) {
    ql_obj_t type = type_obj(&ql_type_type);
    ql_obj_t empty = ql_obj_new_dict(0);
    // The argument lists are bound by aggregate initialisation, so their backing arrays live as
    // long as the cases array and can still be read in the loop.
    struct {
        const char *what;
        std::initializer_list<ql_obj_t> args;
        const char *error;
    } cases[] = {
        {"two arguments", {q(QL_QSTR_C), tuple({})}, "TypeError: type takes 1 or 3 arguments"},
        {"bases not a tuple", {q(QL_QSTR_C), small(1), empty}, "TypeError: "},
        {"dict not a dict", {q(QL_QSTR_C), tuple({}), small(1)}, "TypeError: "},
        {"base not a type", {q(QL_QSTR_C), tuple({small(1)}), empty}, "TypeError: "},
        {"base without constructor", {q(QL_QSTR_C), tuple({type_obj(&ql_type_NoneType)}), empty},
         "TypeError: type 'NoneType' isn't an acceptable base type"},
        {"two native bases", {q(QL_QSTR_C), tuple({type_obj(&ql_type_dict), type_obj(&ql_type_Exception)}), empty},
         "TypeError: multiple bases have instance lay-out conflict"},
    };
    for (const auto &c : cases) {
        // The comparison is exact, so an entry that ends in "TypeError: " expects an exception
        // without message text.
        EXPECT_EQ(raised_text([&] { call(type, c.args); }), c.error) << c.what;
    }
}

TEST_F(ClassesTest, NativeBasesAreCountedThroughTheWholeGraph) {
    ql_obj_t a = make_class(QL_QSTR_A, {type_obj(&ql_type_dict)}, {});
    ql_obj_t b = make_class(QL_QSTR_B, {type_obj(&ql_type_object)}, {});
    // object and plain classes add nothing: one native base is fine.
    EXPECT_EQ(raised_text([&] { make_class(QL_QSTR_C, {b, a, type_obj(&ql_type_object)}, {}); }), "");
    ql_obj_t e = make_class(QL_QSTR_E, {type_obj(&ql_type_ValueError)}, {});
    // Neither direct base is a native type: dict is reached through A and ValueError through E.
    // The conflict is found only if the count follows the bases of the bases.
    EXPECT_EQ(raised_text([&] { make_class(QL_QSTR_D, {a, e}, {}); }),
              "TypeError: multiple bases have instance lay-out conflict");
}

TEST_F(ClassesTest, ClassAttributesNameBasesAndDict) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_x, small(1)}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {});
    // A is listed before its own subclass B. C3 linearisation would refuse this order, but here it
    // is accepted.
    ql_obj_t c = make_class(QL_QSTR_C, {a, b}, {});
    EXPECT_EQ(attr(a, QL_QSTR___name__), q(QL_QSTR_A));
    EXPECT_EQ(repr(attr(a, QL_QSTR___bases__)), "(<class 'object'>,)");
    EXPECT_EQ(repr(attr(b, QL_QSTR___bases__)), "(<class 'A'>,)");
    EXPECT_EQ(repr(attr(c, QL_QSTR___bases__)), "(<class 'A'>, <class 'B'>)");
    EXPECT_EQ(repr(attr(type_obj(&ql_type_object), QL_QSTR___bases__)), "()");
    EXPECT_EQ(attr(c, QL_QSTR_x), small(1));

    // __dict__ is a read-only copy; the class keeps its own dict.
    ql_obj_t dict = attr(a, QL_QSTR___dict__);
    EXPECT_EQ(ql_obj_dict_get(dict, q(QL_QSTR_x)), small(1));
    // A search with rfind from position 0 can match only at the start, so a result of 0 means the
    // text begins with TypeError, whatever follows.
    EXPECT_EQ(raised_text([&] { ql_obj_dict_store(dict, q(QL_QSTR_y), small(2)); }).rfind("TypeError", 0), 0u);
    ql_obj_t none_dict = attr(type_obj(&ql_type_NoneType), QL_QSTR___dict__);
    EXPECT_EQ(ql_obj_dict_len(none_dict), 0u);
    EXPECT_NE(raised_text([&] { ql_obj_dict_store(none_dict, q(QL_QSTR_y), small(2)); }), "");
    // The store happens after C was made and is still seen through C, so a derived class must look
    // into its bases and not into a copy taken at creation.
    ql_store_attr(a, QL_QSTR_y, small(2));
    EXPECT_EQ(attr(c, QL_QSTR_y), small(2));
    // Storing QL_OBJ_VOID deletes the attribute.
    ql_store_attr(a, QL_QSTR_y, QL_OBJ_VOID);
    EXPECT_EQ(raised_text([&] { attr(a, QL_QSTR_y); }), "AttributeError: type object 'A' has no attribute 'y'");
}

TEST_F(ClassesTest, NativeTypesCannotBeChanged) {
    EXPECT_EQ(raised_text([&] { ql_store_attr(type_obj(&ql_type_dict), QL_QSTR_x, small(1)); }),
              "AttributeError: can't set attribute 'x'");
}

TEST_F(ClassesTest, CallingATypeWithoutConstructorFails) {
    EXPECT_EQ(raised_text([&] { call(type_obj(&ql_type_NoneType), {}); }),
              "TypeError: can't create 'NoneType' instances");
}

TEST_F(ClassesTest, PlainFunctionAsNewBecomesStaticMethod) {
    // The call with 7 arrives here with n equal to 2: args[0] is the class, which the constructor
    // puts in front, and args[1] is 7.
    ql_obj_t new_fun = method([](size_t n, const ql_obj_t *args) {
        EXPECT_EQ(n, 2u);
        return args[1];
    });
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___new__, new_fun}});
    ql_obj_t locals = attr(c, QL_QSTR___dict__);
    EXPECT_TRUE(ql_obj_is_exact_type(ql_obj_dict_get(locals, q(QL_QSTR___new__)), &ql_type_staticmethod));
    // __new__ returned something other than a C: that is the result.
    EXPECT_EQ(call(c, {small(7)}), small(7));
}

namespace {
struct descriptor_probe {
    // The three arguments are the descriptor, the owner class and the attribute name. The log
    // keeps the last two, as in "<class 'C'>.x;".
    static ql_obj_t set_name(size_t n, const ql_obj_t *args) {
        EXPECT_EQ(n, 3u);
        log += repr(args[1]) + "." + qstr_str(ql_obj_qstr_value(args[2])) + ";";
        return QL_CONST_NONE;
    }
};
} // namespace

TEST_F(ClassesTest, SetNameIsCalledWithOwnerAndName) {
    ql_obj_t d = make_class(QL_QSTR_D, {}, {{QL_QSTR___set_name__, method(descriptor_probe::set_name)}});
    ql_obj_t d1 = call(d, {});
    ql_obj_t d2 = call(d, {});
    // The integer under y has no __set_name__ and must be passed over without an error. The two
    // descriptors are told their names in member order, x before z.
    make_class(QL_QSTR_C, {}, {{QL_QSTR_x, d1}, {QL_QSTR_y, small(1)}, {QL_QSTR_z, d2}});
    EXPECT_EQ(log, "<class 'C'>.x;<class 'C'>.z;");
}

TEST_F(ClassesTest, BuildClassRunsTheBodyInFreshLocals) {
    // The body stores x through the current locals. That x turns up on the class as 5 shows that
    // __build_class__ had installed the dict of the new class before calling the body.
    ql_obj_t body = native([](size_t, const ql_obj_t *) {
        ql_store_name(QL_QSTR_x, ql_obj_new_small_int(5));
        return ql_obj_new_cell(QL_OBJ_VOID);
    });
    ql_obj_dict_t *outer = QL_STATE_THREAD(dict_locals);
    ql_obj_t base = make_class(QL_QSTR_A, {}, {});
    // The argument order is the body, the class name, then the bases.
    ql_obj_t args[3] = {body, q(QL_QSTR_C), base};
    ql_obj_t cls = ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj), 3, 0, args);
    // The same dict pointer must be back in place; otherwise later name stores by the caller would
    // land in the class's dict.
    EXPECT_EQ(QL_STATE_THREAD(dict_locals), outer);
    EXPECT_EQ(repr(cls), "<class 'C'>");
    EXPECT_EQ(attr(cls, QL_QSTR_x), small(5));
    EXPECT_TRUE(ql_obj_is_subclass_fast(cls, base));
}

TEST_F(ClassesTest, BuildClassRestoresLocalsWhenTheBodyRaises) {
    // The explicit return type is needed because the body only raises. Without it the lambda would
    // be deduced as returning void and would not convert to the native function pointer type.
    ql_obj_t body = native([](size_t, const ql_obj_t *) -> ql_obj_t {
        ql_raise_ValueError(QL_ERROR_TEXT("body"));
    });
    ql_obj_dict_t *outer = QL_STATE_THREAD(dict_locals);
    ql_obj_t args[2] = {body, q(QL_QSTR_C)};
    EXPECT_EQ(raised_text([&] {
                  ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj), 2, 0, args);
              }),
              "ValueError: body");
    // The exception leaves the body while the fresh dict is installed, so the normal return path
    // is skipped and the locals have to be put back during unwinding.
    EXPECT_EQ(QL_STATE_THREAD(dict_locals), outer);
}
