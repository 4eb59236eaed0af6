// Calls: native function objects, star and double-star arguments, bound
// methods, closures, the self check of native methods, raise objects.
#include <functional>
#include <string>

#include "py/objdict.h"
#include "py/pystack.h"
#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

// Records what a native function received: "a b c | k=v ..." with the
// values as small ints or names.
std::string received;

// Tries the two directly readable kinds in turn, small int and then interned string. Any other
// object becomes "?", which is how the closure test sees cells: ClosuresPassTheirCellsFirst
// expects "? ? 3 |".
std::string word_text(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return std::to_string(ql_obj_small_int_value(o));
    }
    if (ql_obj_is_qstr(o)) {
        return qstr_str(ql_obj_qstr_value(o));
    }
    return "?";
}

// Clears the record first, so received describes only the latest call that got this far; a call
// refused by the signature check leaves the older text in place. A space follows each positional
// value, so f(1, 2) gives "1 2 |" and f(pin=1) gives "| pin=1".
ql_obj_t record_kw(size_t n_args, const ql_obj_t *args, ql_map_t *kw) {
    received.clear();
    for (size_t i = 0; i < n_args; i++) {
        received += word_text(args[i]) + " ";
    }
    received += "|";
    // Walks the slots up to alloc and tests them one by one, because a map may have free slots
    // between filled ones. Keywords therefore appear in table order.
    for (size_t i = 0; i < kw->alloc; i++) {
        if (ql_map_slot_is_filled(&kw->table[i])) {
            received += " " + word_text(kw->table[i].key) + "=" + word_text(kw->table[i].value);
        }
    }
    return QL_CONST_NONE;
}
// The minimum of 0 positional arguments lets the tests call it with keywords alone.
QL_DEFINE_CONST_FUN_OBJ_KW(record_kw_obj, 0, record_kw);

// Reads the arguments as small ints without a check, so tests must pass nothing else. The count
// needs no check here: the function object below refuses calls outside 1 to 3 before this runs.
ql_obj_t sum_var(size_t n_args, const ql_obj_t *args) {
    ql_int_t sum = 0;
    for (size_t i = 0; i < n_args; i++) {
        sum += ql_obj_small_int_value(args[i]);
    }
    return small(sum);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sum_obj, 1, 3, sum_var);

ql_obj_t zero() {
    return small(0);
}
// Gives the arguments back in the order received, so a test can see that none were swapped on the
// way.
ql_obj_t pair(ql_obj_t a, ql_obj_t b) {
    return tuple({a, b});
}
ql_obj_t triple(ql_obj_t a, ql_obj_t b, ql_obj_t c) {
    return tuple({a, b, c});
}
QL_DEFINE_CONST_FUN_OBJ_0(zero_obj, zero);
QL_DEFINE_CONST_FUN_OBJ_2(pair_obj, pair);
QL_DEFINE_CONST_FUN_OBJ_3(triple_obj, triple);

// Takes a void pointer because the macros above define records for different call signatures, and
// the tests pass them all through here.
ql_obj_t fun(const void *record) {
    return QL_OBJ_FROM_PTR(record);
}

TEST_F(RuntimeTest, NativeFunctionsCheckTheirSignature) {
    // Four values shared by the calls below. Each call passes its own count and so uses only the
    // front of the array: three for sum_obj give 1 + 2 + 3 = 6, and all four exceed its maximum.
    const ql_obj_t args[] = {small(1), small(2), small(3), small(4)};
    EXPECT_EQ(ql_call_function_0(fun(&zero_obj)), small(0));
    EXPECT_EQ(items_of(ql_call_function_2(fun(&pair_obj), small(1), small(2))),
              (std::vector<ql_obj_t>{small(1), small(2)}));
    EXPECT_EQ(items_of(ql_call_function_n_kw(fun(&triple_obj), 3, 0, args)).size(), 3u);
    EXPECT_EQ(ql_call_function_n_kw(fun(&sum_obj), 3, 0, args), small(6));

    EXPECT_EQ(raised_text([&] { ql_call_function_1(fun(&zero_obj), small(1)); }),
              "TypeError: function takes 0 positional arguments but 1 were given");
    EXPECT_EQ(raised_text([&] { ql_call_function_n_kw(fun(&pair_obj), 1, 0, args); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(raised_text([&] { ql_call_function_n_kw(fun(&sum_obj), 4, 0, args); }),
              "TypeError: function expected at most 3 arguments, got 4");
    // The layout of a call with keywords: positional values first, then key and value side by
    // side. One positional and one pair make three entries, though the counts passed are 1 and 1.
    const ql_obj_t with_kw[] = {small(1), q(QL_QSTR_pin), small(2)};
    EXPECT_EQ(raised_text([&] { ql_call_function_n_kw(fun(&sum_obj), 1, 1, with_kw); }),
              "TypeError: function doesn't take keyword arguments");
    // The same array that sum_obj refused is accepted here, so the refusal came from the
    // function's signature and not from the layout.
    ql_call_function_n_kw(fun(&record_kw_obj), 1, 1, with_kw);
    EXPECT_EQ(received, "1 | pin=2");

    EXPECT_EQ(raised_text([] { ql_call_function_0(small(3)); }), "TypeError: 'int' object isn't callable");
}

// ql_call_method_n_kw_var with have_self false: fun, entries, pairs, mask.
// The array is a plain one: a raise must not skip a destructor.
ql_obj_t call_var(std::initializer_list<ql_obj_t> pos, std::initializer_list<ql_obj_t> kw, ql_uint_t star_mask) {
    // Room for the function, the entries and the mask, so pos and kw together may hold at most 14
    // objects.
    ql_obj_t args[16];
    size_t n = 0;
    args[n++] = fun(&record_kw_obj);
    for (ql_obj_t o : pos) {
        args[n++] = o;
    }
    for (ql_obj_t o : kw) {
        args[n++] = o;
    }
    // The mask comes last, behind the keyword pairs. Bit i set means that positional entry i is to
    // be spread: 0b1010 marks entries 1 and 3.
    args[n++] = small((ql_int_t)star_mask);
    // The low byte carries the number of positional entries and the bits above it the number of
    // pairs, hence the halving of kw. Two entries and one pair give 2 | 1 << 8, that is 258.
    return ql_call_method_n_kw_var(false, pos.size() | (kw.size() / 2) << 8, args);
}

// A mapping that is not a dict: a keys() method and subscription.
ql_obj_t mapping_keys(ql_obj_t) {
    return tuple({q(QL_QSTR_pin), q(QL_QSTR_value)});
}
// Ignores the object and the third argument, and gives 10 for pin and 20 for any other key. The
// two values differ so that a mixed-up key would show in the recorded text.
ql_obj_t mapping_subscr(ql_obj_t, ql_obj_t key, ql_obj_t) {
    return key == q(QL_QSTR_pin) ? small(10) : small(20);
}
QL_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
const ql_rom_map_elem_t mapping_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_keys), QL_OBJ_FROM_PTR(&mapping_keys_obj)},
};
QL_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);
// The type has just what double-star spreading of a non-dict needs: subscription in its slot and
// keys() in its locals table.
QL_DEFINE_CONST_OBJ_TYPE(mapping_type, QL_QSTR_Mapping, QL_TYPE_FLAG_NONE, subscr, mapping_subscr, locals_dict,
                         &mapping_locals);

TEST_F(RuntimeTest, StarArgumentsAreSpreadInOrder) {
    // Bits 1 and 3 pick out the tuple and the list. The plain values 1 and 4 must keep their
    // places between the spread ones.
    call_var({small(1), tuple({small(2), small(3)}), small(4), list({small(5)})}, {}, 0b1010);
    EXPECT_EQ(received, "1 2 3 4 5 |");

    // An iterator with no length, longer than the whole first buffer: the
    // buffer grows on the frame stack and is given back.
    call_var({counting_iter(0, 40), small(99)}, {q(QL_QSTR_pin), small(7)}, 0b01);
    // The iterator yields 0 to 39, and the plain 99 must still come after all of them, followed by
    // the keyword pair.
    std::string expected;
    for (int i = 0; i < 40; i++) {
        expected += std::to_string(i) + " ";
    }
    EXPECT_EQ(received, expected + "99 | pin=7");
    // Zero usage after the call shows that the grown buffer was released on the normal path; the
    // next test checks the same for raises.
    EXPECT_EQ(ql_pystack_usage(), 0u);

    ql_obj_t kwargs = ql_obj_new_dict(2);
    ql_obj_dict_store(kwargs, q(QL_QSTR_value), small(3));
    ql_obj_dict_store(kwargs, str("colour"), small(4));
    // A void key marks its value as a double-star argument. Two pairs go in and three keywords
    // come out, since kwargs expands to value and colour behind the explicit pin.
    call_var({}, {q(QL_QSTR_pin), small(1), QL_OBJ_VOID, kwargs}, 0);
    EXPECT_EQ(received, "| pin=1 value=3 colour=4");

    // A bare object header is enough, because neither mapping function reads anything from the
    // object.
    ql_obj_t mapping = QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &mapping_type));
    call_var({}, {QL_OBJ_VOID, mapping}, 0);
    EXPECT_EQ(received, "| pin=10 value=20");
}

TEST_F(RuntimeTest, StarArgumentErrorsReleaseTheBuffer) {
    // The key is an int, which a dict may hold but a keyword name may not be.
    ql_obj_t bad_key = ql_obj_new_dict(1);
    ql_obj_dict_store(bad_key, small(1), small(2));
    // Uses the name that the call below also gives explicitly, so the clash appears only once the
    // dict is spread.
    ql_obj_t repeat = ql_obj_new_dict(1);
    ql_obj_dict_store(repeat, q(QL_QSTR_pin), small(2));
    const struct {
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {[&] { call_var({}, {QL_OBJ_VOID, bad_key}, 0); }, "TypeError: keywords must be strings"},
        {[&] { call_var({}, {q(QL_QSTR_pin), small(1), QL_OBJ_VOID, repeat}, 0); },
         "TypeError: function got multiple values for argument 'pin'"},
        {[&] { call_var({}, {QL_OBJ_VOID, small(3)}, 0); }, "AttributeError: 'int' object has no attribute 'keys'"},
        {[&] { call_var({small(5)}, {}, 0b1); }, "TypeError: 'int' object isn't iterable"},
    };
    // The stack usage is checked after each case and not once at the end, so a buffer left behind
    // is pinned to the case that raised.
    for (const auto &c : cases) {
        EXPECT_EQ(raised_text(c.call), c.error);
        EXPECT_EQ(ql_pystack_usage(), 0u);
    }
}

TEST_F(RuntimeTest, BoundMethodsPutSelfFirst) {
    // Self is an interned string, so that word_text can print it and its place in the arguments
    // can be checked.
    ql_obj_t meth = ql_obj_new_bound_meth(fun(&record_kw_obj), q(QL_QSTR_self));
    const ql_obj_t args[] = {small(1), q(QL_QSTR_pin), small(2)};
    // The count of 1 leaves self out; the function still receives two positional values, "self"
    // and 1.
    ql_call_function_n_kw(meth, 1, 1, args);
    EXPECT_EQ(received, "self 1 | pin=2");
    EXPECT_EQ(ql_pystack_usage(), 0u);

    // A second object with the same function and self, so equality must come from the contents and
    // not from identity. Changing only self, as in other, must break it.
    ql_obj_t same = ql_obj_new_bound_meth(fun(&record_kw_obj), q(QL_QSTR_self));
    ql_obj_t other = ql_obj_new_bound_meth(fun(&record_kw_obj), small(0));
    EXPECT_TRUE(ql_obj_equal(meth, same));
    EXPECT_FALSE(ql_obj_equal(meth, other));
    // Objects that compare equal must hash alike, or a dict could not find one by the other.
    EXPECT_EQ(ql_obj_hash(meth), ql_obj_hash(same));
    // rfind with position 0 matches only at the very start, so this is a prefix test; the rest of
    // the text is left open.
    EXPECT_EQ(obj_test::print_to_string(meth, PRINT_REPR).rfind("<bound_method", 0), 0u);
}

TEST_F(RuntimeTest, ClosuresPassTheirCellsFirst) {
    ql_obj_t cells[2] = {ql_obj_new_cell(small(1)), ql_obj_new_cell(small(2))};
    ql_obj_t closure = ql_obj_new_closure(fun(&record_kw_obj), 2, cells);
    const ql_obj_t few[] = {small(3)};
    // Two cells and one argument make three entries, the short case.
    ql_call_function_n_kw(closure, 1, 0, few);
    EXPECT_EQ(received, "? ? 3 |"); // cells are not values
    // More than fits the local buffer.
    const ql_obj_t many[] = {small(3), small(4), q(QL_QSTR_pin), small(5), q(QL_QSTR_value), small(6)};
    // Two cells, two positional values and two pairs of two entries make eight. The keyword pairs
    // must still follow the positional values once the cells are put in front.
    ql_call_function_n_kw(closure, 2, 2, many);
    EXPECT_EQ(received, "? ? 3 4 | pin=5 value=6");
}

TEST_F(RuntimeTest, MakeRaiseObjAcceptsOnlyExceptions) {
    // Given a class, the function makes an instance of it; given an instance, as below, it hands
    // back that very object.
    ql_obj_t made = ql_make_raise_obj(QL_OBJ_FROM_PTR(&ql_type_ValueError));
    EXPECT_EQ(ql_obj_get_type(made), &ql_type_ValueError);
    ql_obj_t instance = ql_obj_new_exception(&ql_type_KeyError);
    EXPECT_EQ(ql_make_raise_obj(instance), instance);
    // The error for a wrong argument is returned as an exception object and not raised, so its
    // text is read from the result.
    EXPECT_EQ(obj_test::exc_text(ql_make_raise_obj(small(1))),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(RuntimeTest, ProtectedCallPrintsAndSwallows) {
    // The console text is shared between tests and compared as a whole, so it has to be emptied
    // first.
    obj_test::console.clear();
    // A void result is the only sign of failure the caller gets, since the exception ends here.
    // The last line shows that a successful call passes its result through.
    EXPECT_EQ(ql_call_function_1_protected(fun(&zero_obj), small(1)), QL_OBJ_VOID);
    EXPECT_EQ(obj_test::console, "TypeError: function takes 0 positional arguments but 1 were given\n");
    EXPECT_EQ(ql_call_function_1_protected(fun(&sum_obj), small(4)), small(4));
}

} // namespace

namespace {

TEST_F(RuntimeTest, BytecodeFunctionsKeepDefaultsAndAnswerTheirAttributes) {
    ql_obj_t globals = ql_obj_new_dict(1);
    ql_module_context_t context = {{&ql_type_dict}, (ql_obj_dict_t *)QL_OBJ_TO_PTR(globals), nullptr, nullptr};
    ql_obj_t kw_defaults = ql_obj_new_dict(1);
    // Positional defaults as a tuple first, then the dict of keyword defaults.
    const ql_obj_t def_args[2] = {tuple({small(1), small(2)}), kw_defaults};
    static const byte bytecode[1] = {0};
    ql_obj_t f = ql_obj_new_fun_bc(def_args, bytecode, &context, nullptr);
    const ql_obj_fun_bc_t *record = (const ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(f);
    // The tuple is not stored as such: its items are laid out flat, with the keyword dict directly
    // behind them. With two positional defaults the dict lands at index 2.
    EXPECT_EQ(record->extra_args[0], small(1));
    EXPECT_EQ(record->extra_args[1], small(2));
    EXPECT_EQ(record->extra_args[2], kw_defaults);

    EXPECT_EQ(ql_load_attr(f, QL_QSTR___name__), q(QL_QSTR_f));
    EXPECT_EQ(ql_load_attr(f, QL_QSTR___globals__), globals);
    // The name can be read but not replaced; the store must raise and not be ignored.
    EXPECT_EQ(raised_text([&] { ql_store_attr(f, QL_QSTR___name__, small(1)); }),
              "AttributeError: can't set attribute '__name__'");
    EXPECT_EQ(obj_test::print_to_string(f, PRINT_REPR).rfind("<function f at ", 0), 0u);

    // Found in a type's table, it binds to the instance; a closure over it
    // answers its attributes.
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    // Both entries start as void, so a value in dest[1] can only come from the lookup. It is the
    // instance, to be passed as self.
    ql_convert_member_lookup(small(9), &ql_type_int, f, dest);
    EXPECT_EQ(dest[1], small(9));
    // With a count of 0 there are no cells to read, so null serves as the array.
    ql_obj_t closure = ql_obj_new_closure(f, 0, nullptr);
    EXPECT_EQ(ql_load_attr(closure, QL_QSTR___name__), q(QL_QSTR_f));
    EXPECT_EQ(ql_call_function_0(closure), small(0));
}

} // namespace
