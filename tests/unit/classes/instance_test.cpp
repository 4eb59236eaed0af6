// Making instances: __new__ and __init__, and the native part of classes
// derived from a native type (dict, exceptions).
#include "classes_fixture.h"

#include "py/objexcept.h"
#include "py/objset.h"
#include "py/runtime.h"

using namespace classes_test;
using runtime_test::q;
using runtime_test::raised_text;
using runtime_test::small;

TEST_F(ClassesTest, NewRunsBeforeInitWithTheClassInFront) {
    ql_obj_t new_fun = method_kw([](size_t n, const ql_obj_t *args, ql_map_t *kw) {
        // The class counts as a positional argument, so one value from the caller gives n equal to
        // 2. The keyword pair is not part of n and shows up in kw->used.
        log += "new " + repr(args[0]) + " " + std::to_string(n) + " kw " + std::to_string(kw->used) + ";";
        // object.__new__ through the class's base.
        ql_obj_t object_new = ql_load_attr(QL_OBJ_FROM_PTR(&ql_type_object), QL_QSTR___new__);
        // Only the class is passed on. The caller's arguments still reach __init__, because the
        // constructor call hands them over itself after __new__ returns an instance of C.
        return ql_call_function_1(object_new, args[0]);
    });
    ql_obj_t init = method_kw([](size_t n, const ql_obj_t *args, ql_map_t *kw) {
        log += "init " + std::to_string(n) + " kw " + std::to_string(kw->used) + ";";
        ql_store_attr(args[0], QL_QSTR_x, args[1]);
        return QL_CONST_NONE;
    });
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___new__, new_fun}, {QL_QSTR___init__, init}});
    // One positional value is followed by one name and value pair, so n_args = 1 and n_kw = 1
    // describe three array slots.
    ql_obj_t args[3] = {small(1), q(QL_QSTR_y), small(2)};
    ql_obj_t obj = ql_call_function_n_kw(c, 1, 1, args);
    EXPECT_EQ(log, "new <class 'C'> 2 kw 1;init 2 kw 1;");
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(1));
    EXPECT_EQ(ql_obj_get_type(obj), (const ql_obj_type_t *)QL_OBJ_TO_PTR(c));
}

TEST_F(ClassesTest, InitMustReturnNone) {
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___init__, method([](size_t, const ql_obj_t *) {
                                                 return ql_obj_new_small_int(1);
                                             })}});
    // The returned 1 is not ignored: the constructor call fails, and the message names the type of
    // the value.
    EXPECT_EQ(raised_text([&] { call(c, {}); }), "TypeError: __init__() should return None, not 'int'");
}

TEST_F(ClassesTest, ErrorsInSpecialMethodsPropagateUnchanged) {
    // The lambda only raises, so its return type has to be written out for it to convert to the
    // native function pointer type.
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___init__, method([](size_t, const ql_obj_t *) -> ql_obj_t {
                                                 ql_raise_ValueError(QL_ERROR_TEXT("bad"));
                                             })}});
    EXPECT_EQ(raised_text([&] { call(c, {}); }), "ValueError: bad");
}

TEST_F(ClassesTest, ObjectNewAndAttributeHelpersCheckTheirArguments) {
    ql_obj_t object = QL_OBJ_FROM_PTR(&ql_type_object);
    ql_obj_t plain = call(object, {});
    EXPECT_TRUE(ql_obj_is_exact_type(plain, &ql_type_object));
    // The text goes on with an address that differs between runs, so only the fixed start is
    // compared.
    EXPECT_EQ(repr(plain).rfind("<object object at ", 0), 0u);
    ql_obj_t new_fun = attr(object, QL_QSTR___new__);
    ql_obj_t setattr = attr(object, QL_QSTR___setattr__);
    ql_obj_t delattr = attr(object, QL_QSTR___delattr__);
    ql_obj_t obj = call(make_class(QL_QSTR_C, {}, {}), {});
    // The native dict type is a real type but not one made by a class statement or type(), and
    // object.__new__ accepts only the latter.
    EXPECT_EQ(raised_text([&] { call(new_fun, {QL_OBJ_FROM_PTR(&ql_type_dict)}); }),
              "TypeError: __new__ arg must be a user-type");
    EXPECT_EQ(raised_text([&] { call(setattr, {small(1), q(QL_QSTR_x), small(1)}); }),
              "TypeError: arg must be user-type");
    // The object is acceptable here and the name is not: an attribute name must be a string. The
    // error carries no message text.
    EXPECT_EQ(raised_text([&] { call(setattr, {obj, small(1), small(1)}); }), "TypeError: ");
    EXPECT_EQ(raised_text([&] { call(delattr, {obj, q(QL_QSTR_x)}); }), "AttributeError: no such attribute");
    // The name is made by str() for the store and by q() for the delete; both must lead to the
    // same member.
    call(setattr, {obj, runtime_test::str("x"), small(3)});
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(3));
    call(delattr, {obj, q(QL_QSTR_x)});
    EXPECT_EQ(raised_text([&] { attr(obj, QL_QSTR_x); }), "AttributeError: 'C' object has no attribute 'x'");
    EXPECT_EQ(raised_text([&] { call(object, {small(1)}); }).rfind("TypeError", 0), 0u);
}

// ---- native bases ----------------------------------------------------------------------------

TEST_F(ClassesTest, DictSubclassBuildsItsNativePartAfterInit) {
    // __init__ does not call super().__init__(): the native part is made
    // from the same arguments once __init__ returns.
    ql_obj_t init = method_kw([](size_t, const ql_obj_t *args, ql_map_t *) {
        // Loading the method is allowed while the native dict does not exist yet, because nothing
        // is called on it. Calling it at this point raises NotImplementedError, as the next test
        // shows.
        ql_obj_t dest[2];
        ql_load_method(args[0], QL_QSTR_get, dest);
        log += "init;";
        return QL_CONST_NONE;
    });
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {{QL_QSTR___init__, init}});
    ql_obj_t kw[2] = {q(QL_QSTR_k), small(1)};
    ql_obj_t obj = ql_call_function_n_kw(d, 0, 1, kw);
    EXPECT_EQ(log, "init;");
    // QL_OBJ_SIGNAL as the value asks for a read, while an ordinary value, as in the following
    // call, stores it.
    EXPECT_EQ(ql_obj_subscr(obj, q(QL_QSTR_k), QL_OBJ_SIGNAL), small(1));
    ql_obj_subscr(obj, q(QL_QSTR_b), small(2));
    EXPECT_EQ(ql_obj_len(obj), small(2));
    EXPECT_EQ(call(attr(obj, QL_QSTR_get), {q(QL_QSTR_b)}), small(2));
    EXPECT_TRUE(ql_obj_is_true(ql_binary_op(QL_BINARY_OP_IN, q(QL_QSTR_k), obj)));
    EXPECT_EQ(repr(obj), "{'k': 1, 'b': 2}");
    ql_obj_t native = ql_obj_cast_to_native_base(obj, &ql_type_dict);
    EXPECT_TRUE(ql_obj_is_exact_type(native, &ql_type_dict));
    // An object that is already of the native type comes back unchanged, and a type that is not
    // among the bases gives QL_OBJ_VOID instead of an exception. Callers have to check for that
    // value.
    EXPECT_EQ(ql_obj_cast_to_native_base(native, &ql_type_dict), native);
    EXPECT_EQ(ql_obj_cast_to_native_base(obj, &ql_type_list), QL_OBJ_VOID);
}

TEST_F(ClassesTest, NativePartIsUnusableUntilBuilt) {
    ql_obj_t init = method([](size_t, const ql_obj_t *args) {
        // The instance has no native dict yet, since super().__init__() was not called, so get has
        // nothing to work on.
        ql_call_function_2(ql_load_attr(args[0], QL_QSTR_get), ql_obj_new_small_int(1), QL_CONST_NONE);
        return QL_CONST_NONE;
    });
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {{QL_QSTR___init__, init}});
    EXPECT_EQ(raised_text([&] { call(d, {}); }),
              "NotImplementedError: Call super().__init__() before accessing native object.");
}

TEST_F(ClassesTest, SuperInitBuildsTheNativePartOnce) {
    ql_obj_t init = method([](size_t, const ql_obj_t *args) {
        // A lambda that converts to a plain function pointer cannot capture the class, so D is
        // read from the globals. The test must store it there before making the first instance.
        ql_obj_t super_args[2] = {ql_load_global(QL_QSTR_D), args[0]};
        ql_obj_t super = ql_call_function_n_kw(QL_OBJ_FROM_PTR(&ql_type_super), 2, 0, super_args);
        ql_obj_t kw[2] = {ql_obj_new_qstr(QL_QSTR_k), ql_obj_new_small_int(9)};
        // The super object supplies self, so only the keyword pair k=9 is passed and the
        // positional count is 0.
        ql_call_function_n_kw(ql_load_attr(super, QL_QSTR___init__), 0, 1, kw);
        // Usable at once.
        log += repr(ql_call_function_1(ql_load_attr(args[0], QL_QSTR_get), ql_obj_new_qstr(QL_QSTR_k))) + ";";
        return QL_CONST_NONE;
    });
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {{QL_QSTR___init__, init}});
    ql_store_global(QL_QSTR_D, d);
    // The constructor's own argument is not used a second time.
    ql_obj_t obj = call(d, {small(5)});
    EXPECT_EQ(log, "9;");
    // An integer is no valid source for a dict, so the exact {'k': 9} shows that the contents come
    // from the super().__init__() call alone and that no second build replaced them.
    EXPECT_EQ(repr(obj), "{'k': 9}");
}

TEST_F(ClassesTest, FromkeysOnADictSubclassMakesTheSubclass) {
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {});
    // The iterator gives 1 and 2 and stops before 3, so the result has two keys, each with the
    // value 0.
    ql_obj_t result = call(attr(d, QL_QSTR_fromkeys), {runtime_test::counting_iter(1, 3), small(0)});
    // fromkeys must take the class it was looked up on; a plain dict would have the right contents
    // but the wrong type.
    EXPECT_EQ(ql_obj_get_type(result), (const ql_obj_type_t *)QL_OBJ_TO_PTR(d));
    EXPECT_EQ(ql_obj_len(result), small(2));
    EXPECT_EQ(ql_obj_subscr(result, small(2), QL_OBJ_SIGNAL), small(0));
}

TEST_F(ClassesTest, SetSubclassMethodsWorkOnTheNativePart) {
    ql_obj_t s = make_class(QL_QSTR_S, {type_obj(&ql_type_set)}, {});
    ql_obj_t obj = call(s, {runtime_test::counting_iter(1, 3)});
    call(attr(obj, QL_QSTR_add), {small(3)});
    EXPECT_EQ(ql_obj_len(obj), small(3));
    ql_obj_t other = call(type_obj(&ql_type_set), {runtime_test::counting_iter(2, 5)});
    // After the add, obj holds 1, 2 and 3, and other holds 2, 3 and 4, so 2 and 3 are in common.
    EXPECT_EQ(ql_obj_len(call(attr(obj, QL_QSTR_intersection), {other})), small(2));
    // Itself as the argument: the native part is recognised.
    EXPECT_TRUE(ql_obj_is_true(call(attr(obj, QL_QSTR_issubset), {obj})));
}

TEST_F(ClassesTest, ExceptionSubclassesRaiseMatchAndPrint) {
    ql_obj_t e = make_class(QL_QSTR_MyError, {type_obj(&ql_type_ValueError)}, {});
    // Fine is two levels away from ValueError, so the matches below have to go through MyError to
    // succeed.
    ql_obj_t f = make_class(QL_QSTR_Fine, {e}, {});
    EXPECT_TRUE(ql_obj_is_exception_type(e));
    ql_obj_t exc = call(f, {runtime_test::str("oops")});
    EXPECT_TRUE(ql_obj_is_exception_instance(exc));
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_ValueError));
    EXPECT_TRUE(ql_obj_is_true(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, exc, e)));
    // The text starts with the name of the class that was raised, not with that of the native base
    // that holds the arguments.
    EXPECT_EQ(obj_test::exc_text(obj_test::raised([&] { ql_raise_obj(exc); })), "Fine: oops");
    EXPECT_EQ(str_of(exc), "oops");
    EXPECT_EQ(repr(exc), "Fine('oops',)");
    EXPECT_EQ(repr(attr(exc, QL_QSTR_args)), "('oops',)");
    // The value must be the same whether it is asked of the instance or of its native part, so
    // that code that knows only native exceptions sees the same data.
    EXPECT_EQ(ql_obj_exception_get_value(exc),
              ql_obj_exception_get_value(ql_obj_cast_to_native_base(exc, &ql_type_ValueError)));
}

TEST_F(ClassesTest, ExceptionSubclassWithOwnStr) {
    ql_obj_t e = make_class(QL_QSTR_MyError, {type_obj(&ql_type_Exception)},
                            {{QL_QSTR___str__, method([](size_t, const ql_obj_t *) {
                                  return runtime_test::str("custom");
                              })}});
    ql_obj_t exc = call(e, {small(1)});
    EXPECT_EQ(str_of(exc), "custom");
    // Overriding __str__ leaves repr alone: it still prints the class name and the arguments kept
    // in the native part.
    EXPECT_EQ(repr(exc), "MyError(1,)");
}
