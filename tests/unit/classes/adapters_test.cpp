// The special-method adapters in a class's slots, reached through the
// runtime's operations.
#include "classes_fixture.h"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace classes_test;
using runtime_test::items_of;
using runtime_test::q;
using runtime_test::raised_text;
using runtime_test::small;
using runtime_test::tuple;

namespace {

// A class R whose instances, called, answer (name, last argument) or
// (name,): put in a class dict they stand for a special method that
// tells which one ran.
ql_obj_t recorder(qstr name) {
    static ql_obj_t cls;
    cls = make_class(QL_QSTR_R, {}, {{QL_QSTR___call__, method([](size_t n, const ql_obj_t *args) {
                                          // The lambda captures nothing, so it reads the name from
                                          // an attribute of the recorder, which is args[0]. The
                                          // instance whose operator ran is not passed on: a unary
                                          // method such as __neg__ yields just (name,), while
                                          // __add__ with 5 yields (name, 5).
                                          ql_obj_t name = ql_load_attr(args[0], QL_QSTR_name);
                                          return n > 1 ? runtime_test::tuple({name, args[n - 1]})
                                                       : runtime_test::tuple({name});
                                      })}});
    ql_obj_t r = call(cls, {});
    ql_store_attr(r, QL_QSTR_name, q(name));
    return r;
}

// Unlike a recorder, a function wrapped this way is bound to the instance: args[0] is the object
// itself and the operands start at args[1].
ql_obj_t returning(ql_fun_var_t fun) {
    return method(fun);
}

} // namespace

TEST_F(ClassesTest, BinaryOperatorsCallTheirMethods) {
    struct {
        ql_binary_op_t op;
        // When false, the int stands on the left, so its own operator has to give up before the
        // instance's reflected method is tried.
        bool instance_on_left;
        qstr name;
    } cases[] = {
        {QL_BINARY_OP_ADD, true, QL_QSTR___add__},
        {QL_BINARY_OP_SUBTRACT, true, QL_QSTR___sub__},
        {QL_BINARY_OP_MULTIPLY, true, QL_QSTR___mul__},
        {QL_BINARY_OP_TRUE_DIVIDE, true, QL_QSTR___truediv__},
        {QL_BINARY_OP_POWER, true, QL_QSTR___pow__},
        {QL_BINARY_OP_LESS, true, QL_QSTR___lt__},
        {QL_BINARY_OP_MORE_EQUAL, true, QL_QSTR___ge__},
        {QL_BINARY_OP_INPLACE_ADD, true, QL_QSTR___iadd__},
        {QL_BINARY_OP_INPLACE_SUBTRACT, true, QL_QSTR___sub__}, // no __isub__: the plain form
        {QL_BINARY_OP_ADD, false, QL_QSTR___radd__},
        {QL_BINARY_OP_SUBTRACT, false, QL_QSTR___rsub__},
    };
    qstr names[] = {QL_QSTR___add__, QL_QSTR___sub__, QL_QSTR___mul__, QL_QSTR___truediv__, QL_QSTR___pow__,
                    QL_QSTR___lt__,  QL_QSTR___ge__,  QL_QSTR___iadd__, QL_QSTR___radd__, QL_QSTR___rsub__};
    // All the methods live in one class, so picking the wrong one shows up as a different name in
    // the result rather than as an error.
    ql_obj_t dict = ql_obj_new_dict(0);
    for (qstr name : names) {
        ql_obj_dict_store(dict, q(name), recorder(name));
    }
    // These are the name, bases and namespace of a three-argument call to type, which builds class
    // V; calling that class with no arguments then makes the instance.
    ql_obj_t args[3] = {q(QL_QSTR_V), tuple({}), dict};
    ql_obj_t v = call(ql_call_function_n_kw(type_obj(&ql_type_type), 3, 0, args), {});
    for (const auto &c : cases) {
        // The other operand is 5 on either side, so a single expected pair fits both the plain and
        // the reflected cases.
        ql_obj_t result = c.instance_on_left ? ql_binary_op(c.op, v, small(5)) : ql_binary_op(c.op, small(5), v);
        EXPECT_EQ(items_of(result), (std::vector<ql_obj_t>{q(c.name), small(5)})) << qstr_str(c.name);
    }
    // V defines neither __mod__ nor a reflected form, so the operation fails, and the message
    // names both operand types in order.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_MODULO, v, small(1)); }),
              "TypeError: unsupported types for __mod__: 'V', 'int'");
}

TEST_F(ClassesTest, NotImplementedTriesTheReflectedMethod) {
    ql_obj_t a = make_class(QL_QSTR_A, {}, {{QL_QSTR___add__, returning([](size_t, const ql_obj_t *) {
                                                 return QL_CONST_NOTIMPLEMENTED;
                                             })}});
    ql_obj_t b = make_class(QL_QSTR_B, {}, {{QL_QSTR___radd__, recorder(QL_QSTR___radd__)}});
    ql_obj_t x = call(a, {});
    // A's __add__ runs first and declines, then B's __radd__ receives the left operand x as its
    // argument.
    EXPECT_EQ(items_of(ql_binary_op(QL_BINARY_OP_ADD, x, call(b, {}))),
              (std::vector<ql_obj_t>{q(QL_QSTR___radd__), x}));
    // An int on the right offers no reflected method for A, so the NotImplemented result has to
    // become a TypeError instead of reaching the caller as a value.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_ADD, x, small(1)); }),
              "TypeError: unsupported types for __add__: 'A', 'int'");
}

TEST_F(ClassesTest, ContainsAndEqualityBecomeBools) {
    // __contains__ hands back the item itself, so 2 must be turned into True and 0 into False; a
    // raw result would fail the comparisons with the bool constants below.
    ql_obj_t c = make_class(QL_QSTR_C, {},
                            {{QL_QSTR___contains__, returning([](size_t, const ql_obj_t *args) { return args[1]; })},
                             {QL_QSTR___eq__, returning([](size_t, const ql_obj_t *args) {
                                  return ql_obj_new_bool(args[1] == ql_obj_new_small_int(1));
                              })}});
    ql_obj_t obj = call(c, {});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(2), obj), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(0), obj), QL_CONST_FALSE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_NOT_IN, small(0), obj), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, obj, small(1)), QL_CONST_TRUE);
    // With the int on the left, equality still reaches the instance's __eq__, which then sees 1 as
    // its argument.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, small(1), obj), QL_CONST_TRUE);
    // The class has no __ne__, so the answer is the negation of what __eq__ returns.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_NOT_EQUAL, obj, small(1)), QL_CONST_FALSE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, obj, small(2)), QL_CONST_FALSE);
    // Without __eq__ equality is identity.
    ql_obj_t plain = call(make_class(QL_QSTR_P, {}, {}), {});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, plain, plain), QL_CONST_TRUE);
    // The right operand comes from a second class that is also called P. The objects differ, so
    // the result is False without any error.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EQUAL, plain, call(make_class(QL_QSTR_P, {}, {}), {})), QL_CONST_FALSE);
}

TEST_F(ClassesTest, UnaryOperatorsAndConversions) {
    // __len__ gives 3 while __bool__ gives 0. The two disagree on purpose, so the truth test below
    // proves that __bool__ is asked first.
    ql_obj_t c = make_class(
        QL_QSTR_C, {},
        {{QL_QSTR___neg__, recorder(QL_QSTR___neg__)},
         {QL_QSTR___invert__, recorder(QL_QSTR___invert__)},
         {QL_QSTR___abs__, recorder(QL_QSTR___abs__)},
         {QL_QSTR___len__, returning([](size_t, const ql_obj_t *) { return ql_obj_new_small_int(3); })},
         {QL_QSTR___bool__, returning([](size_t, const ql_obj_t *) { return ql_obj_new_small_int(0); })},
         {QL_QSTR___int__, returning([](size_t, const ql_obj_t *) { return ql_obj_new_small_int(12); })},
         // Any integer: only its low bits count.
         {QL_QSTR___hash__, returning([](size_t, const ql_obj_t *) { return ql_obj_new_small_int(-7); })}});
    ql_obj_t obj = call(c, {});
    EXPECT_EQ(items_of(ql_unary_op(QL_UNARY_OP_NEGATIVE, obj)), (std::vector<ql_obj_t>{q(QL_QSTR___neg__)}));
    EXPECT_EQ(items_of(ql_unary_op(QL_UNARY_OP_INVERT, obj)), (std::vector<ql_obj_t>{q(QL_QSTR___invert__)}));
    EXPECT_EQ(items_of(ql_unary_op(QL_UNARY_OP_ABS, obj)), (std::vector<ql_obj_t>{q(QL_QSTR___abs__)}));
    EXPECT_EQ(ql_obj_len(obj), small(3));
    EXPECT_FALSE(ql_obj_is_true(obj));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_NOT, obj), QL_CONST_TRUE);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_INT_MAYBE, obj), small(12));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, obj), small(-7));
    // The class defines no __pos__, and the failure names the special method and the class, not
    // the operator.
    EXPECT_EQ(raised_text([&] { ql_unary_op(QL_UNARY_OP_POSITIVE, obj); }),
              "TypeError: unsupported type for __pos__: 'C'");

    // An __int__ that returns something other than an integer must be refused. The error carries
    // no message, hence the bare "TypeError: " in the expected text.
    ql_obj_t bad_int = make_class(QL_QSTR_B, {}, {{QL_QSTR___int__, returning([](size_t, const ql_obj_t *) {
                                                       return ql_obj_new_qstr(QL_QSTR_x);
                                                   })}});
    EXPECT_EQ(raised_text([&] { ql_unary_op(QL_UNARY_OP_INT_MAYBE, call(bad_int, {})); }), "TypeError: ");
    // Without __bool__, truth comes from __len__, else it is true.
    ql_obj_t sized = make_class(QL_QSTR_S, {}, {{QL_QSTR___len__, returning([](size_t, const ql_obj_t *) {
                                                     return ql_obj_new_small_int(0);
                                                 })}});
    // A length of zero makes the object false; the plain object after it has neither method and so
    // counts as true.
    EXPECT_FALSE(ql_obj_is_true(call(sized, {})));
    EXPECT_TRUE(ql_obj_is_true(call(make_class(QL_QSTR_P, {}, {}), {})));
    EXPECT_EQ(raised_text([&] { ql_obj_len(call(make_class(QL_QSTR_P, {}, {}), {})); }),
              "TypeError: object of type 'P' has no len()");
}

TEST_F(ClassesTest, HashIsIdentityUnlessOnlyEqualityIsDefined) {
    ql_obj_t plain = call(make_class(QL_QSTR_P, {}, {}), {});
    // The hash value itself is not fixed by the test; it only has to be a small int and the same
    // on repeated calls.
    EXPECT_EQ(ql_obj_hash(plain), ql_obj_hash(plain));
    EXPECT_TRUE(ql_obj_is_small_int(ql_obj_hash(plain)));
    // Defining __eq__ without __hash__ makes instances unhashable, as in Python, because the
    // identity hash could differ for objects that compare equal. The recorder itself never needs
    // to run.
    ql_obj_t eq_only = make_class(QL_QSTR_E, {}, {{QL_QSTR___eq__, recorder(QL_QSTR___eq__)}});
    EXPECT_EQ(raised_text([&] { ql_obj_hash(call(eq_only, {})); }), "TypeError: unsupported type for __hash__: 'E'");
    // The rule follows the bases.
    ql_obj_t derived = make_class(QL_QSTR_D, {eq_only}, {});
    // D defines neither method and still raises, so the check looks beyond the class's own dict.
    // Only the presence of an error is tested, not its wording.
    EXPECT_NE(raised_text([&] { ql_obj_hash(call(derived, {})); }), "");
}

TEST_F(ClassesTest, SubscriptsLoadStoreAndDelete) {
    ql_obj_t c = make_class(QL_QSTR_C, {},
                            {{QL_QSTR___getitem__, recorder(QL_QSTR___getitem__)},
                             {QL_QSTR___setitem__, returning([](size_t, const ql_obj_t *args) {
                                  log += "set " + repr(args[1]) + "=" + repr(args[2]) + ";";
                                  return ql_obj_new_small_int(99);
                              })},
                             {QL_QSTR___delitem__, returning([](size_t, const ql_obj_t *args) {
                                  log += "del " + repr(args[1]) + ";";
                                  return QL_CONST_NONE;
                              })}});
    ql_obj_t obj = call(c, {});
    // The third argument selects the action: QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes, and a real
    // value is stored.
    EXPECT_EQ(items_of(ql_obj_subscr(obj, small(1), QL_OBJ_SIGNAL)),
              (std::vector<ql_obj_t>{q(QL_QSTR___getitem__), small(1)}));
    // __setitem__ returns 99, but a store answers None, so the method's return value is discarded.
    EXPECT_EQ(ql_obj_subscr(obj, small(2), small(3)), QL_CONST_NONE);
    ql_obj_subscr(obj, small(4), QL_OBJ_VOID);
    // The log shows that the store and the delete each ran once and in order; the load adds
    // nothing because __getitem__ is a recorder.
    EXPECT_EQ(log, "set 2=3;del 4;");
    ql_obj_t plain = call(make_class(QL_QSTR_P, {}, {}), {});
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(plain, small(0), QL_OBJ_SIGNAL); }),
              "TypeError: 'P' object isn't subscriptable");
}

TEST_F(ClassesTest, IterAndNextDriveIteration) {
    ql_obj_t c = make_class(QL_QSTR_C, {},
                            {{QL_QSTR___iter__, returning([](size_t, const ql_obj_t *args) {
                                  // The object is its own iterator and keeps its position in the
                                  // attribute n. Resetting it here means each new iteration starts
                                  // from the beginning.
                                  ql_store_attr(args[0], QL_QSTR_n, ql_obj_new_small_int(0));
                                  return args[0];
                              })},
                             {QL_QSTR___next__, returning([](size_t, const ql_obj_t *args) -> ql_obj_t {
                                  ql_int_t n = ql_obj_small_int_value(ql_load_attr(args[0], QL_QSTR_n));
                                  if (n == 3) {
                                      // The position runs 0, 1, 2, yielding 0, 10 and 20; at 3 the
                                      // method raises instead of returning.
                                      ql_raise_StopIteration(QL_OBJ_VOID);
                                  }
                                  ql_store_attr(args[0], QL_QSTR_n, ql_obj_new_small_int(n + 1));
                                  return ql_obj_new_small_int(n * 10);
                              })}});
    ql_obj_t obj = call(c, {});
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_getiter(obj, &buf);
    std::vector<ql_obj_t> seen;
    // The StopIteration raised by __next__ must arrive here as the QL_OBJ_EXHAUSTED sentinel. If
    // it escaped as an exception, the loop would never end normally.
    for (ql_obj_t item; (item = ql_iternext(it)) != QL_OBJ_EXHAUSTED;) {
        seen.push_back(item);
    }
    EXPECT_EQ(seen, (std::vector<ql_obj_t>{small(0), small(10), small(20)}));
    EXPECT_EQ(raised_text([&] { ql_getiter(call(make_class(QL_QSTR_P, {}, {}), {}), nullptr); }),
              "TypeError: 'P' object isn't iterable");
}

TEST_F(ClassesTest, CallAndCallable) {
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___call__, recorder(QL_QSTR___call__)}});
    ql_obj_t obj = call(c, {});
    EXPECT_TRUE(ql_obj_is_callable(obj));
    // Two levels of calls are involved: calling obj finds a recorder under __call__, and that
    // recorder is itself an instance whose class defines __call__.
    EXPECT_EQ(items_of(call(obj, {small(8)})), (std::vector<ql_obj_t>{q(QL_QSTR___call__), small(8)}));
    ql_obj_t plain = call(make_class(QL_QSTR_P, {}, {}), {});
    EXPECT_FALSE(ql_obj_is_callable(plain));
    EXPECT_EQ(raised_text([&] { call(plain, {}); }), "TypeError: 'P' object isn't callable");
}

TEST_F(ClassesTest, PrintUsesStrThenRepr) {
    // The two methods return different texts, so mixing up the repr and str paths would be
    // visible.
    ql_obj_t both =
        make_class(QL_QSTR_B, {},
                   {{QL_QSTR___repr__, returning([](size_t, const ql_obj_t *) { return runtime_test::str("r"); })},
                    {QL_QSTR___str__, returning([](size_t, const ql_obj_t *) { return runtime_test::str("s"); })}});
    ql_obj_t repr_only = make_class(QL_QSTR_R, {}, {{QL_QSTR___repr__, returning([](size_t, const ql_obj_t *) {
                                                         return runtime_test::str("r");
                                                     })}});
    EXPECT_EQ(repr(call(both, {})), "r");
    EXPECT_EQ(str_of(call(both, {})), "s");
    // With no __str__ of its own, the class falls back to __repr__ for str as well.
    EXPECT_EQ(str_of(call(repr_only, {})), "r");
    ql_obj_t plain = call(make_class(QL_QSTR_P, {}, {}), {});
    // Only the start of the text is compared, since the address that follows varies from run to
    // run.
    EXPECT_EQ(repr(plain).rfind("<P object at ", 0), 0u);
}

TEST_F(ClassesTest, ContextManagerMethodsAreOrdinaryLookups) {
    ql_obj_t c = make_class(QL_QSTR_C, {}, {{QL_QSTR___enter__, recorder(QL_QSTR___enter__)},
                                            {QL_QSTR___exit__, recorder(QL_QSTR___exit__)}});
    ql_obj_t obj = call(c, {});
    // ql_load_method fills the first two entries, and the arguments follow from dest[2]. Five
    // entries are therefore just enough for the three arguments of __exit__.
    ql_obj_t dest[5];
    ql_load_method(obj, QL_QSTR___enter__, dest);
    EXPECT_EQ(items_of(ql_call_method_n_kw(0, 0, dest)), (std::vector<ql_obj_t>{q(QL_QSTR___enter__)}));
    ql_load_method(obj, QL_QSTR___exit__, dest);
    dest[2] = dest[3] = dest[4] = QL_CONST_NONE;
    // The recorder reports only its last argument, so the three None values show up as one.
    EXPECT_EQ(items_of(ql_call_method_n_kw(3, 0, dest)), (std::vector<ql_obj_t>{q(QL_QSTR___exit__), QL_CONST_NONE}));
}

TEST_F(ClassesTest, NativeBaseSlotsServeTheSubclass) {
    ql_obj_t d = make_class(QL_QSTR_D, {type_obj(&ql_type_dict)}, {});
    // One key and value pair, passed with zero positional and one keyword argument, amounts to
    // D(k=1), which the inherited dict constructor turns into an entry.
    ql_obj_t kw[2] = {q(QL_QSTR_k), small(1)};
    ql_obj_t obj = ql_call_function_n_kw(d, 0, 1, kw);
    ql_obj_t plain = ql_obj_new_dict(0);
    ql_obj_dict_store(plain, q(QL_QSTR_k), small(1));
    // Comparing with an ordinary dict of the same content shows that equality looks at the
    // entries, not at the identity of the instance.
    EXPECT_TRUE(ql_obj_equal(obj, plain));
    EXPECT_TRUE(ql_obj_is_true(obj));
    // The subclass stays unhashable like dict itself; it does not gain the identity hash that a
    // plain class has.
    EXPECT_EQ(raised_text([&] { ql_obj_hash(obj); }).rfind("TypeError", 0), 0u);
    ql_obj_t it = ql_getiter(obj, nullptr);
    EXPECT_EQ(ql_iternext(it), q(QL_QSTR_k));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_EXHAUSTED);
    EXPECT_FALSE(ql_obj_is_callable(obj));
    // The message names the subclass, not the native base that serves its slots.
    EXPECT_EQ(raised_text([&] { call(obj, {}); }), "TypeError: 'D' object isn't callable");
    // A method of the subclass wins over the native slot.
    ql_obj_t e = make_class(QL_QSTR_E, {d}, {{QL_QSTR___len__, returning([](size_t, const ql_obj_t *) {
                                                  return ql_obj_new_small_int(77);
                                              })}});
    // The new instance is empty, so the native length would be 0; 77 can only come from __len__.
    EXPECT_EQ(ql_obj_len(call(e, {})), small(77));
}

TEST_F(ClassesTest, InstancesWithDelAreFinalised) {
    // The locals below still hold the instances' addresses, and scanning the stack could keep both
    // objects alive through the collection.
    heap_test::scan_stack = false;
    ql_obj_t with_del = make_class(QL_QSTR_C, {}, {{QL_QSTR___del__, recorder(QL_QSTR___del__)}});
    ql_obj_t without = make_class(QL_QSTR_P, {}, {});
    // The classes are the only roots, so the instances are garbage while their classes survive,
    // and the class dict holding __del__ stays valid during the collection.
    heap_test::roots = {QL_OBJ_TO_PTR(with_del), QL_OBJ_TO_PTR(without)};
    // Both addresses are kept only as keys for the checks below; they must not be dereferenced
    // once the collection has run.
    void *a = QL_OBJ_TO_PTR(call(with_del, {}));
    void *b = QL_OBJ_TO_PTR(call(without, {}));
    gc_collect();
    // Only the object whose class defines __del__ may be recorded as finalised, although both are
    // unreachable.
    EXPECT_EQ(heap_test::finalised.count(a), 1u);
    EXPECT_EQ(heap_test::finalised.count(b), 0u);
    // The roots are shared state outside this test, so they are emptied to keep them from holding
    // these classes afterwards.
    heap_test::roots.clear();
}
