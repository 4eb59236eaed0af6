// super(type, obj), the interpreter's argument-less form, and the
// subclass tests behind isinstance / issubclass.
#include "classes_fixture.h"

#include "py/objexcept.h"
#include "py/runtime.h"

using namespace classes_test;
using runtime_test::q;
using runtime_test::raised_text;
using runtime_test::small;
using runtime_test::tuple;

namespace {

// Returns its first argument paired with the second, or with None when there is none. As a method
// body it makes the binding visible: args[0] is whatever receiver the call put in front.
ql_obj_t self_and_arg(size_t n, const ql_obj_t *args) {
    return runtime_test::tuple({args[0], n > 1 ? args[1] : QL_CONST_NONE});
}

ql_obj_t super_of(ql_obj_t type, ql_obj_t obj) {
    return call(QL_OBJ_FROM_PTR(&ql_type_super), {type, obj});
}

} // namespace

// The chain is C, then B, then A. B shadows both m and x with its own values, so super(B, obj)
// gives the right answer only if the search starts after B: x is A's 1 and not B's 2. The bound
// receiver is still obj, an instance of C.
TEST_F(ClassesTest, SuperFindsTheBaseMethodBoundToTheObject) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_m, method(self_and_arg)}, {QL_QSTR_x, small(1)}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {{QL_QSTR_m, small(0)}, {QL_QSTR_x, small(2)}});
    ql_obj_t c = make_class(QL_QSTR_C, {b}, {});
    ql_obj_t obj = call(c, {});
    ql_obj_t sup = super_of(b, obj);
    EXPECT_EQ(runtime_test::items_of(call(attr(sup, QL_QSTR_m), {small(3)})), (std::vector<ql_obj_t>{obj, small(3)}));
    EXPECT_EQ(attr(sup, QL_QSTR_x), small(1));
    // Starting after C reaches B first, so its 2 hides A's 1.
    EXPECT_EQ(attr(super_of(c, obj), QL_QSTR_x), small(2));
    EXPECT_EQ(raised_text([&] { attr(sup, QL_QSTR_y); }), "AttributeError: 'super' object has no attribute 'y'");
    // Finding the prefix at position 0 is a starts-with test, because the rest of the text is an
    // address that changes between runs.
    EXPECT_EQ(str_of(super_of(a, obj)).rfind("<super: <class 'A'>, <C object at ", 0), 0u);
}

TEST_F(ClassesTest, SuperSearchesEveryBaseInOrderThenObject) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_x, small(1)}});
    ql_obj_t b = make_class(QL_QSTR_B, {}, {{QL_QSTR_x, small(2)}, {QL_QSTR_y, small(3)}});
    ql_obj_t c = make_class(QL_QSTR_C, {a, type_obj(&ql_type_object), b}, {});
    ql_obj_t obj = call(c, {});
    EXPECT_EQ(attr(super_of(c, obj), QL_QSTR_x), small(1));
    // Only B defines y, and B stands behind object in the base list, so the search must not end
    // when it meets object in the middle.
    EXPECT_EQ(attr(super_of(c, obj), QL_QSTR_y), small(3));
    // object's own table comes last: __init__ does nothing.
    EXPECT_EQ(call(attr(super_of(a, obj), QL_QSTR___init__), {}), QL_CONST_NONE);
}

// The getter and the class method both return their first argument, so each result shows directly
// what the attribute was bound to.
TEST_F(ClassesTest, SuperResolvesPropertiesAndClassMethods) {
    ql_obj_t prop = call(type_obj(&ql_type_property), {native([](size_t, const ql_obj_t *args) { return args[0]; })});
    ql_obj_t cm = call(type_obj(&ql_type_classmethod), {native([](size_t, const ql_obj_t *args) { return args[0]; })});
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_p, prop}, {QL_QSTR_k, cm}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {});
    ql_obj_t obj = call(b, {});
    EXPECT_EQ(attr(super_of(b, obj), QL_QSTR_p), obj);
    // The class method is found in A but receives B, the class of obj. The next check passes the
    // class itself as second argument and expects the same binding.
    EXPECT_EQ(call(attr(super_of(b, obj), QL_QSTR_k), {}), b);
    EXPECT_EQ(call(attr(super_of(b, b), QL_QSTR_k), {}), b);
}

TEST_F(ClassesTest, SuperChecksItsArguments) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {});
    ql_obj_t other = make_class(QL_QSTR_O, {}, {});
    ql_obj_t obj = call(a, {});
    EXPECT_EQ(raised_text([&] { super_of(small(1), obj); }), "TypeError: first argument to super() must be type");
    // obj is no instance of O. This error carries no message, so the expected text ends right
    // after the colon and space.
    EXPECT_EQ(raised_text([&] { super_of(other, obj); }), "TypeError: ");
    EXPECT_EQ(raised_text([&] { call(QL_OBJ_FROM_PTR(&ql_type_super), {a}); }).rfind("TypeError", 0), 0u);
    // Loads only.
    EXPECT_NE(raised_text([&] { ql_store_attr(super_of(a, obj), QL_QSTR_x, small(1)); }), "");
}

TEST_F(ClassesTest, ArgumentlessSuperMethodLoad) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_m, method(self_and_arg)}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {});
    ql_obj_t obj = call(b, {});
    // On entry slot 1 holds the class to search after and slot 2 the object. The load moves the
    // object to slot 1 as self, which frees slot 2 for the first call argument, here 4.
    ql_obj_t dest[3] = {QL_OBJ_VOID, b, obj};
    ql_load_super_method(QL_QSTR_m, dest);
    EXPECT_EQ(dest[1], obj);
    dest[2] = small(4);
    EXPECT_EQ(runtime_test::items_of(ql_call_method_n_kw(1, 0, dest)), (std::vector<ql_obj_t>{obj, small(4)}));
}

TEST_F(ClassesTest, SubclassTestsWithTypesAndTuples) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {});
    ql_obj_t b = make_class(QL_QSTR_B, {}, {});
    ql_obj_t c = make_class(QL_QSTR_C, {a, b}, {});
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {});
    ql_obj_t isinstance = QL_OBJ_FROM_PTR(&ql_builtin_isinstance_obj);
    ql_obj_t issubclass = QL_OBJ_FROM_PTR(&ql_builtin_issubclass_obj);
    ql_obj_t obj = call(c, {});
    struct {
        ql_obj_t fun, x, classinfo, expected;
    } cases[] = {
        {isinstance, obj, a, QL_CONST_TRUE},
        {isinstance, obj, b, QL_CONST_TRUE},
        {isinstance, obj, d, QL_CONST_FALSE},
        {isinstance, obj, tuple({d, b}), QL_CONST_TRUE},
        {isinstance, obj, tuple({}), QL_CONST_FALSE},
        {isinstance, small(1), type_obj(&ql_type_object), QL_CONST_TRUE},
        {isinstance, obj, type_obj(&ql_type_object), QL_CONST_TRUE},
        {isinstance, call(d, {}), type_obj(&ql_type_dict), QL_CONST_TRUE},
        {issubclass, c, a, QL_CONST_TRUE},
        {issubclass, a, c, QL_CONST_FALSE},
        {issubclass, c, c, QL_CONST_TRUE},
        {issubclass, d, type_obj(&ql_type_dict), QL_CONST_TRUE},
        {issubclass, type_obj(&ql_type_ordereddict), type_obj(&ql_type_dict), QL_CONST_TRUE},
        {issubclass, type_obj(&ql_type_int), tuple({a, type_obj(&ql_type_object)}), QL_CONST_TRUE},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(call(k.fun, {k.x, k.classinfo}), k.expected) << repr(k.x) << " " << repr(k.classinfo);
    }
    // isinstance reports a bad second argument under the name issubclass().
    EXPECT_EQ(raised_text([&] { call(isinstance, {obj, small(1)}); }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
    // obj already matches A, the first entry, yet the call must raise: a match does not excuse a
    // later entry that is no class.
    EXPECT_EQ(raised_text([&] { call(isinstance, {obj, tuple({a, small(1)})}); }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
    EXPECT_EQ(raised_text([&] { call(issubclass, {obj, a}); }), "TypeError: issubclass() arg 1 must be a class");
}
