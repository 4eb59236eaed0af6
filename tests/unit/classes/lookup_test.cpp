// Attribute lookup on instances and classes: the order through bases,
// members against class attributes, properties and descriptors,
// staticmethod / classmethod, __getattr__ and the store paths.
#include "classes_fixture.h"

#include "py/objexcept.h"
#include "py/runtime.h"

using namespace classes_test;
using runtime_test::q;
using runtime_test::raised_text;
using runtime_test::small;

namespace {

// Hands back whatever arrived in front, which shows what binding put there: the instance, the
// class or, with no binding, the caller's own first argument.
ql_obj_t first_arg(size_t, const ql_obj_t *args) {
    return args[0];
}
// Counts what arrived, so an argument slipped in by binding would show up as one too many.
ql_obj_t arg_count(size_t n, const ql_obj_t *) {
    return ql_obj_new_small_int((ql_int_t)n);
}

} // namespace

TEST_F(ClassesTest, BasesAreSearchedDepthFirstLeftToRight) {
    // D(B, C) with B(A), C(A): A's x is found through B before C's x
    // (no C3 linearisation).
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_x, small(1)}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {});
    ql_obj_t c = make_class(QL_QSTR_C, {a}, {{QL_QSTR_x, small(3)}, {QL_QSTR_y, small(4)}});
    ql_obj_t d = make_class(QL_QSTR_D, {b, c}, {});
    ql_obj_t obj = call(d, {});
    // The search goes D, B, A and stops at 1. The C3 order D, B, C, A would give 3.
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(1));
    // Only C has y, so the search must go on to the second base after B and A have come up empty.
    EXPECT_EQ(attr(obj, QL_QSTR_y), small(4));
    EXPECT_EQ(attr(d, QL_QSTR_y), small(4));
    EXPECT_EQ(raised_text([&] { attr(obj, QL_QSTR_z); }), "AttributeError: 'D' object has no attribute 'z'");
}

TEST_F(ClassesTest, MembersHideClassAttributesButNotProperties) {
    // The getter is a plain native function without self binding, since the property passes the
    // instance itself. With first_arg as getter, reading p gives the instance back.
    ql_obj_t prop = call(type_obj(&ql_type_property), {native(first_arg)});
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR_x, small(1)}, {QL_QSTR_p, prop}});
    ql_obj_t obj = call(c, {});
    ql_store_attr(obj, QL_QSTR_x, small(2));
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(2));
    // The store on the instance made a member of its own; the class still holds 1.
    EXPECT_EQ(attr(c, QL_QSTR_x), small(1));
    // The property has no setter: the store fails, the getter still answers.
    EXPECT_EQ(raised_text([&] { ql_store_attr(obj, QL_QSTR_p, small(5)); }), "AttributeError: can't set attribute 'p'");
    EXPECT_EQ(attr(obj, QL_QSTR_p), obj);
    // Read through the class, a property is the property itself.
    EXPECT_EQ(attr(c, QL_QSTR_p), prop);
}

TEST_F(ClassesTest, MethodsBindStaticAndClassMethodsDoNot) {
    ql_obj_t meth = method(first_arg);
    // The wrapped functions come from native() and not from method(), so an extra first argument
    // can only come from the staticmethod or classmethod handling.
    ql_obj_t stat = call(type_obj(&ql_type_staticmethod), {native(arg_count)});
    ql_obj_t cls_meth = call(type_obj(&ql_type_classmethod), {native(first_arg)});
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR_m, meth}, {QL_QSTR_s, stat}, {QL_QSTR_k, cls_meth}});
    ql_obj_t b = make_class(QL_QSTR_B, {a}, {});
    ql_obj_t obj = call(b, {});
    EXPECT_EQ(call(attr(obj, QL_QSTR_m), {}), obj);
    EXPECT_EQ(call(attr(b, QL_QSTR_m), {small(9)}), small(9)); // unbound through the class
    // Two arguments are counted as two; a bound instance would have made it three.
    EXPECT_EQ(call(attr(obj, QL_QSTR_s), {small(1), small(2)}), small(2));
    EXPECT_EQ(call(attr(b, QL_QSTR_s), {}), small(0));
    // A class method gets the class it was looked up on.
    EXPECT_EQ(call(attr(obj, QL_QSTR_k), {}), b);
    EXPECT_EQ(call(attr(b, QL_QSTR_k), {}), b);
    EXPECT_EQ(call(attr(a, QL_QSTR_k), {}), a);
}

TEST_F(ClassesTest, InstanceDictIsAReadOnlyCopy) {
    ql_obj_t obj = call(make_class(QL_QSTR_C, {}, {}), {});
    ql_store_attr(obj, QL_QSTR_x, small(1));
    ql_obj_t dict = attr(obj, QL_QSTR___dict__);
    EXPECT_EQ(ql_obj_dict_get(dict, q(QL_QSTR_x)), small(1));
    EXPECT_NE(raised_text([&] { ql_obj_dict_store(dict, q(QL_QSTR_y), small(1)); }), "");
    // The first delete removes the member. The second one below must fail, because no x is left to
    // remove.
    ql_store_attr(obj, QL_QSTR_x, QL_OBJ_VOID);
    EXPECT_EQ(raised_text([&] { attr(obj, QL_QSTR_x); }), "AttributeError: 'C' object has no attribute 'x'");
    EXPECT_NE(raised_text([&] { ql_store_attr(obj, QL_QSTR_x, QL_OBJ_VOID); }), "");
}

TEST_F(ClassesTest, GetattrOnlyWhenLookupFailsAndNeverForHookNames) {
    ql_obj_t getattr = method([](size_t, const ql_obj_t *args) {
        log += std::string(qstr_str(ql_obj_qstr_value(args[1]))) + ";";
        return ql_obj_new_small_int(42);
    });
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___getattr__, getattr}, {QL_QSTR_x, small(1)}});
    ql_obj_t obj = call(c, {});
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(1));
    EXPECT_EQ(attr(obj, QL_QSTR_missing), small(42));
    // The handler answers 42 to whatever name it is given. If lookups of these names reached it,
    // an object of this class would seem to have hooks that were never defined.
    const qstr never[] = {QL_QSTR___get__, QL_QSTR___set__, QL_QSTR___delete__, QL_QSTR___set_name__,
                          QL_QSTR___setattr__, QL_QSTR___delattr__};
    for (qstr name : never) {
        ql_obj_t dest[2];
        // This variant reports a failed lookup by leaving dest[0] void, so the loop needs no
        // exception handling.
        ql_load_method_maybe(obj, name, dest);
        EXPECT_EQ(dest[0], QL_OBJ_VOID) << qstr_str(name);
    }
    // A single entry means that neither the x that was found nor the six hook names got to the
    // handler.
    EXPECT_EQ(log, "missing;");
}

namespace {

// A descriptor class: __get__ gives (instance, owner) as a tuple, __set__
// and __delete__ record what they were given.
ql_obj_t descriptor_class() {
    // The hooks are methods, so args[0] is the descriptor itself. __get__ then receives the
    // instance and the owner, while __set__ receives the instance and the value, which is why the
    // value is args[2].
    return make_class(QL_QSTR_D, {},
                      {{QL_QSTR___get__, method([](size_t, const ql_obj_t *args) {
                            return runtime_test::tuple({args[1], args[2]});
                        })},
                       {QL_QSTR___set__, method([](size_t, const ql_obj_t *args) {
                            log += "set " + repr(args[2]) + ";";
                            return QL_CONST_NONE;
                        })},
                       {QL_QSTR___delete__, method([](size_t, const ql_obj_t *) {
                            log += "delete;";
                            return QL_CONST_NONE;
                        })}});
}

} // namespace

TEST_F(ClassesTest, DescriptorsGetSetAndDelete) {
    // The class attribute must be an instance of the descriptor class, because the hooks are
    // looked up on the type of the stored value.
    ql_obj_t desc = call(descriptor_class(), {});
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR_x, desc}});
    ql_obj_t obj = call(c, {});
    EXPECT_EQ(runtime_test::items_of(attr(obj, QL_QSTR_x)), (std::vector<ql_obj_t>{obj, c}));
    ql_store_attr(obj, QL_QSTR_x, small(3));
    // A void value goes to __delete__ and not to __set__, so the log gets "delete;" as its second
    // entry.
    ql_store_attr(obj, QL_QSTR_x, QL_OBJ_VOID);
    EXPECT_EQ(log, "set 3;delete;");
    // The descriptor took the store: nothing reached the members.
    EXPECT_EQ(raised_text([&] { ql_store_attr(obj, QL_QSTR_x, QL_OBJ_VOID); }), "");
    // The entry is taken straight from the class's dict, which gives the stored object without the
    // descriptor handling of an attribute read.
    ql_obj_t d = ql_obj_dict_get(attr(c, QL_QSTR___dict__), q(QL_QSTR_x));
    EXPECT_EQ(d, desc);
}

TEST_F(ClassesTest, SetattrAndDelattrHooks) {
    ql_obj_t setattr = method([](size_t, const ql_obj_t *args) {
        log += "set " + std::string(qstr_str(ql_obj_qstr_value(args[1]))) + ";";
        // object.__setattr__ stores for real.
        ql_obj_t object_setattr = ql_load_attr(QL_OBJ_FROM_PTR(&ql_type_object), QL_QSTR___setattr__);
        // Calling object.__setattr__ stores the member directly; an ordinary attribute store on
        // the instance would enter this hook again without end. The factor makes the hook's work
        // visible: 4 is stored as 40.
        ql_obj_t call_args[3] = {args[0], args[1], ql_obj_new_small_int(ql_obj_small_int_value(args[2]) * 10)};
        return ql_call_function_n_kw(object_setattr, 3, 0, call_args);
    });
    // This hook only records the call and removes nothing, so x must still read as 40 after the
    // delete.
    ql_obj_t delattr = method([](size_t, const ql_obj_t *args) {
        log += "del " + std::string(qstr_str(ql_obj_qstr_value(args[1]))) + ";";
        return QL_CONST_NONE;
    });
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___setattr__, setattr}, {QL_QSTR___delattr__, delattr}});
    ql_obj_t obj = call(c, {});
    ql_store_attr(obj, QL_QSTR_x, small(4));
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(40));
    ql_store_attr(obj, QL_QSTR_x, QL_OBJ_VOID);
    EXPECT_EQ(attr(obj, QL_QSTR_x), small(40));
    EXPECT_EQ(log, "set x;del x;");
}

TEST_F(ClassesTest, PropertyAddedLaterWorksUnlessSubclassed) {
    ql_obj_t prop = call(type_obj(&ql_type_property), {native([](size_t, const ql_obj_t *) {
                             return ql_obj_new_small_int(7);
                         })});
    ql_obj_t a = make_class(QL_QSTR_A, {}, {});
    ql_obj_t obj = call(a, {});
    // A has no subclasses, so a property may still be added, and it works even for an instance
    // made before the store.
    ql_store_attr(a, QL_QSTR_p, prop);
    EXPECT_EQ(attr(obj, QL_QSTR_p), small(7));

    ql_obj_t b = make_class(QL_QSTR_B, {}, {});
    // The new class is not kept: having been used as a base once is enough for b to refuse the
    // property.
    make_class(QL_QSTR_C, {b}, {});
    EXPECT_EQ(raised_text([&] { ql_store_attr(b, QL_QSTR_p, prop); }),
              "AttributeError: can't add special method to already-subclassed class");
    // Ordinary values may still be added.
    ql_store_attr(b, QL_QSTR_x, small(1));
    EXPECT_EQ(attr(b, QL_QSTR_x), small(1));
}

TEST_F(ClassesTest, PropertyGetSetDeleteAndCopies) {
    ql_obj_t getter = native([](size_t, const ql_obj_t *args) {
        // The value lives under _value and not under the property's own name, since reading v here
        // would call this getter again.
        return ql_load_attr(args[0], QL_QSTR__value);
    });
    ql_obj_t setter = native([](size_t, const ql_obj_t *args) {
        ql_store_attr(args[0], QL_QSTR__value, args[1]);
        return QL_CONST_NONE;
    });
    ql_obj_t deleter = native([](size_t, const ql_obj_t *args) {
        ql_store_attr(args[0], QL_QSTR__value, QL_OBJ_VOID);
        return QL_CONST_NONE;
    });
    ql_obj_t read_only = call(type_obj(&ql_type_property), {getter});
    // setter() and deleter() return new properties and leave the one they are called on as it was,
    // so full is built up in two steps.
    ql_obj_t with_setter = call(attr(read_only, QL_QSTR_setter), {setter});
    ql_obj_t full = call(attr(with_setter, QL_QSTR_deleter), {deleter});
    EXPECT_NE(with_setter, read_only);
    // Slot 1 of proxy holds the setter; that it is still None shows that the original was not
    // filled in.
    EXPECT_EQ(((ql_obj_property_t *)QL_OBJ_TO_PTR(read_only))->proxy[1], QL_CONST_NONE);

    ql_obj_t write_only_args[2] = {q(QL_QSTR_fset), setter};
    // Naming fset passes a setter alone, with no positional arguments, so the property has neither
    // getter nor deleter.
    ql_obj_t write_only = ql_call_function_n_kw(type_obj(&ql_type_property), 0, 1, write_only_args);

    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR_v, full}, {QL_QSTR_w, write_only}});
    ql_obj_t obj = call(c, {});
    ql_store_attr(obj, QL_QSTR_v, small(5));
    EXPECT_EQ(attr(obj, QL_QSTR_v), small(5));
    ql_store_attr(obj, QL_QSTR_v, QL_OBJ_VOID);
    // The deleter removed _value, so the getter still runs and the error names _value, the member
    // it failed to find, and not v.
    EXPECT_EQ(raised_text([&] { attr(obj, QL_QSTR_v); }), "AttributeError: 'C' object has no attribute '_value'");
    ql_store_attr(obj, QL_QSTR_w, small(6));
    // A property without a getter has its own message, unlike an attribute that does not exist. A
    // delete without a deleter reports the same text as a failed store.
    EXPECT_EQ(raised_text([&] { attr(obj, QL_QSTR_w); }), "AttributeError: unreadable attribute");
    EXPECT_EQ(raised_text([&] { ql_store_attr(obj, QL_QSTR_w, QL_OBJ_VOID); }),
              "AttributeError: can't set attribute 'w'");
    // Five positional arguments are one more than property accepts. Only the start of the message
    // is compared.
    EXPECT_EQ(raised_text([&] {
                  call(type_obj(&ql_type_property), {small(1), small(2), small(3), small(4), small(5)});
              }).rfind("TypeError", 0),
              0u);
}
