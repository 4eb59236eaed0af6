// The generic operations: truth, equality, length, hash, id, subscripts,
// index normalisation, number and array extraction, buffers, printing,
// and the None and bool types.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "obj_fixture.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"

namespace {

using obj_test::exc_text;
using obj_test::print_to_string;
using obj_test::raised;

// A sized container: its length and items come from its record.
struct box_t {
    // The base has to come first: an object pointer is cast straight to box_t, so the type pointer
    // must sit at the record's start.
    ql_obj_base_t base;
    // This is a signed field that box_subscr casts to size_t, so it must not be negative. The
    // iteration test changes it halfway through.
    ql_int_t len;
};
// Answers the length only. For every other operation, QL_OBJ_VOID means "not supported", so the
// caller falls back or raises: truth then goes by the length, while hashing a box is an error.
ql_obj_t box_unary_op(ql_unary_op_t op, ql_obj_t o) {
    if (op == QL_UNARY_OP_LEN) {
        return ql_obj_new_small_int(((box_t *)QL_OBJ_TO_PTR(o))->len);
    }
    return QL_OBJ_VOID;
}
// The value argument selects the operation: QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes and anything
// else stores. Only loads are answered. Item i is i * 10, so an item cannot be mistaken for its
// index, except at 0: index 2 gives 20.
ql_obj_t box_subscr(ql_obj_t o, ql_obj_t index, ql_obj_t value) {
    if (value != QL_OBJ_SIGNAL) {
        return QL_OBJ_VOID; // read only
    }
    box_t *box = (box_t *)QL_OBJ_TO_PTR(o);
    // This raises instead of returning when the index is out of range, so i is below len on the
    // next line. A negative index has already had the length added to it.
    size_t i = ql_get_index(box->base.type, (size_t)box->len, index, false);
    return ql_obj_new_small_int((ql_int_t)i * 10);
}
// Returns 0 on success and nonzero to refuse, which ql_get_buffer turns into true and false. A
// write request is refused before info is touched.
int box_buffer(ql_obj_t o, ql_buffer_info_t *info, ql_uint_t flags) {
    if (flags & QL_BUFFER_WRITE) {
        return 1;
    }
    // The buffer is the box record itself and not a copy, so it is valid only as long as the box
    // is.
    info->buf = QL_OBJ_TO_PTR(o);
    info->len = sizeof(box_t);
    info->typecode = 'B';
    return 0;
}
// The type borrows the name list, which is why the messages expected below say 'list' for a box.
// The order of the slots here matters too: the last test in this file expects them to be numbered
// 1, 2 and 3.
QL_DEFINE_CONST_OBJ_TYPE(box_type, QL_QSTR_list, QL_TYPE_FLAG_NONE, unary_op, box_unary_op, subscr, box_subscr,
                         buffer, box_buffer);
// No slots at all: printed generically, true, hashed by identity.
QL_DEFINE_CONST_OBJ_TYPE(plain_type, QL_QSTR_object, QL_TYPE_FLAG_NONE);

// The sample objects are members, and gtest builds a new fixture for each test, so a test may
// change three_box without affecting another. They lie outside the test heap and exist before
// SetUp prepares it.
class GenericOps : public ObjTest {
protected:
    box_t empty_box{{&box_type}, 0};
    box_t three_box{{&box_type}, 3};
    ql_obj_base_t plain{&plain_type};
    ql_obj_t empty() { return QL_OBJ_FROM_PTR(&empty_box); }
    ql_obj_t three() { return QL_OBJ_FROM_PTR(&three_box); }
    ql_obj_t plain_obj() { return QL_OBJ_FROM_PTR(&plain); }
};

// Covers the ways to a truth value: constants, numbers, a type's own answer, then the length. An
// object that offers none of these counts as true, so plain_obj() is true while a box of length 0
// is false.
TEST_F(GenericOps, Truth) {
    const struct {
        ql_obj_t o;
        bool truth;
    } cases[] = {
        {QL_CONST_NONE, false},
        {QL_CONST_FALSE, false},
        {QL_CONST_TRUE, true},
        {ql_obj_new_small_int(0), false},
        {ql_obj_new_small_int(-3), true},
        {ql_obj_new_qstr(QL_QSTR_), false},        // through str's BOOL
        {ql_obj_new_qstr(QL_QSTR___init__), true},
        {ql_obj_new_float(0.0f), false},
        {empty(), false},                          // through the length
        {three(), true},
        {plain_obj(), true},                       // neither: true
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_obj_is_true(c.o), c.truth) << print_to_string(c.o, PRINT_REPR);
    }
}

TEST_F(GenericOps, Equality) {
    // Both sides of the NaN case are this same object, so a shortcut that called identical words
    // equal would be caught here.
    ql_obj_t nan = ql_obj_new_float(NAN);
    ql_obj_t a_str = obj_test::new_str(&ql_type_str, "a");
    ql_obj_t a_bytes = obj_test::new_str(&ql_type_bytes, "a");
    ql_obj_t init_str = obj_test::new_str(&ql_type_str, "__init__");
    const struct {
        ql_obj_t a;
        ql_obj_t b;
        bool equal;
    } cases[] = {
        {ql_obj_new_small_int(1), ql_obj_new_small_int(1), true},
        {ql_obj_new_small_int(1), ql_obj_new_small_int(2), false},
        {ql_obj_new_small_int(1), ql_obj_new_float(1.0f), true}, // float asks for other types
        {ql_obj_new_float(1.0f), ql_obj_new_small_int(1), true},
        {QL_CONST_TRUE, ql_obj_new_small_int(1), true},         // so does bool
        {ql_obj_new_small_int(1), QL_CONST_TRUE, true},
        {nan, nan, false},                                       // irreflexive
        {a_str, a_bytes, false},
        {a_bytes, a_str, false},
        {init_str, ql_obj_new_qstr(QL_QSTR___init__), true},     // text, not identity
        {a_str, ql_obj_new_qstr(QL_QSTR___init__), false},
        {QL_CONST_NONE, QL_CONST_NONE, true},
        {QL_CONST_NONE, QL_CONST_FALSE, false},
        {plain_obj(), plain_obj(), true},
        {plain_obj(), three(), false},
    };
    // Pairs of different types mostly appear in both orders, so an answer that depended on which
    // operand is asked first would show up.
    for (const auto &c : cases) {
        std::string what = print_to_string(c.a, PRINT_REPR) + " vs " + print_to_string(c.b, PRINT_REPR);
        EXPECT_EQ(ql_obj_equal(c.a, c.b), c.equal) << what;
        // Inequality must be the exact opposite of equality, for NaN too, where it is true. This
        // call returns a bool object and not a C bool, hence the wrapping of the expected value.
        EXPECT_EQ(ql_obj_equal_not_equal(QL_BINARY_OP_NOT_EQUAL, c.a, c.b), ql_obj_new_bool(!c.equal)) << what;
    }
}

TEST_F(GenericOps, LengthAndHash) {
    EXPECT_EQ(ql_obj_len(three()), ql_obj_new_small_int(3));
    // The _maybe form reports a missing length as QL_OBJ_VOID, where ql_obj_len raises for the
    // same object.
    EXPECT_EQ(ql_obj_len_maybe(plain_obj()), QL_OBJ_VOID);
    EXPECT_EQ(exc_text(raised([&] { ql_obj_len(plain_obj()); })), "TypeError: object of type 'object' has no len()");

    // Strings and bytes answer from their stored hash, computing it when 0.
    ql_obj_str_t unhashed = {{&ql_type_bytes}, 0, 2, (const byte *)"ab"};
    // The 77 has to come back unchanged: a nonzero stored hash is used as it is, while the bytes
    // object above stores 0 and must get the computed value.
    ql_obj_str_t hashed = {{&ql_type_str}, 77, 2, (const byte *)"ab"};
    ql_obj_t unhashed_bytes = QL_OBJ_FROM_PTR(&unhashed);
    ql_obj_t stored_hash = QL_OBJ_FROM_PTR(&hashed);
    EXPECT_EQ(ql_obj_len(unhashed_bytes), ql_obj_new_small_int(2));

    // Expected hashes are compared as whole object words. The plain object's is its own word
    // shifted left by one with the low bit set, so it depends on where the object lives and not on
    // what it holds.
    const struct {
        ql_obj_t o;
        ql_obj_t hash;
    } cases[] = {
        {ql_obj_new_small_int(-7), ql_obj_new_small_int(-7)},
        {ql_obj_new_qstr(QL_QSTR___init__), ql_obj_new_small_int(qstr_hash(QL_QSTR___init__))},
        {QL_CONST_NONE, ql_obj_new_small_int(14)},
        {QL_CONST_TRUE, ql_obj_new_small_int(1)},
        {QL_CONST_FALSE, ql_obj_new_small_int(0)},
        {plain_obj(), (plain_obj() << 1) | 1}, // identity
        {unhashed_bytes, ql_obj_new_small_int(qstr_compute_hash((const byte *)"ab", 2))},
        {stored_hash, ql_obj_new_small_int(77)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_obj_hash(c.o), c.hash) << print_to_string(c.o, PRINT_REPR);
    }
    // A box fails where the plain object succeeds because it has a unary_op slot that answers
    // QL_OBJ_VOID for the hash. Identity is the fallback for a type without that slot, not for one
    // that declines.
    EXPECT_EQ(exc_text(raised([&] { ql_obj_hash(three()); })), "TypeError: unsupported type for __hash__: 'list'");
}

// Ids are the object words as non-negative integers; addresses from 2^30
// (common in the simulator) need a big int.
TEST_F(GenericOps, IdsAreUniqueAndNonNegative) {
    // The hex words are not real objects, so the id has to be worked out from the word alone.
    // 0x3FFFFFFC and 0x40000000 lie on either side of 2^30, and the words from 0x80000000 up would
    // turn negative if read as signed: 0xFFFFFFF0 must give 4294967280.
    const ql_obj_t words[] = {0x10000000, 0x3FFFFFFC, 0x40000000, 0x7FFFFFFC, 0x80000000, 0xFFFFFFF0,
                              QL_CONST_NONE, ql_obj_new_float(1.0f)};
    for (ql_obj_t w : words) {
        ql_obj_t id = ql_obj_id(w);
        // bigint_value is handed small ints as well as big ones here, so it has to read both.
        EXPECT_EQ(obj_test::bigint_value(id), (int64_t)w) << std::hex << w;
        EXPECT_EQ(ql_obj_is_small_int(id), w < 0x40000000) << std::hex << w;
    }
}

// A plain index must land in 0 to len - 1 once a negative one has had the length added: with
// length 5, -5 becomes 0, but -6 becomes -1 and raises. A slice bound is clamped to 0 to len
// instead, so 9 gives 5, -9 gives 0 and -2 gives 3, and an empty sequence gives 0.
TEST_F(GenericOps, IndexNormalisation) {
    const struct {
        size_t len;
        ql_int_t index;
        bool is_slice;
        ql_int_t expected; // -1: IndexError
    } cases[] = {
        {5, 0, false, 0},   {5, 4, false, 4},    {5, -1, false, 4}, {5, -5, false, 0}, {5, 5, false, -1},
        {5, -6, false, -1}, {0, 0, false, -1},   {0, 0, true, 0},   {0, 7, true, 0},   {0, -7, true, 0},
        {5, 9, true, 5},    {5, -9, true, 0},    {5, -2, true, 3},
    };
    for (const auto &c : cases) {
        size_t got = 0;
        // The lambda stores into got only when the call returns, so got means something only in
        // the branch where nothing was raised.
        ql_obj_t exc = raised([&] { got = ql_get_index(&ql_type_list, c.len, ql_obj_new_small_int(c.index), c.is_slice); });
        if (c.expected < 0) {
            EXPECT_EQ(exc_text(exc), "IndexError: index out of range") << c.len << " " << c.index;
        } else {
            EXPECT_EQ(exc, QL_OBJ_VOID);
            EXPECT_EQ(got, (size_t)c.expected) << c.len << " " << c.index << " " << c.is_slice;
        }
    }
    // True is accepted as index 1, while None is refused with a message that names the type passed
    // as the first argument.
    EXPECT_EQ(ql_get_index(&ql_type_list, 5, QL_CONST_TRUE, false), 1u);
    EXPECT_EQ(exc_text(raised([] { ql_get_index(&ql_type_list, 5, QL_CONST_NONE, false); })),
              "TypeError: list indices must be integers, not NoneType");
}

TEST_F(GenericOps, SubscriptAndIteration) {
    EXPECT_EQ(ql_obj_subscr(three(), ql_obj_new_small_int(2), QL_OBJ_SIGNAL), ql_obj_new_small_int(20));
    // The two box cases reach box_subscr, which declines both with the same QL_OBJ_VOID. The
    // caller must pick the wording from the value: QL_OBJ_VOID means deletion, an object means
    // assignment. The plain object has no subscr slot at all.
    const struct {
        ql_obj_t o;
        ql_obj_t value;
        const char *message;
    } cases[] = {
        {three(), QL_OBJ_VOID, "TypeError: 'list' object doesn't support item deletion"},
        {three(), QL_CONST_NONE, "TypeError: 'list' object doesn't support item assignment"},
        {plain_obj(), QL_OBJ_SIGNAL, "TypeError: 'object' object isn't subscriptable"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exc_text(raised([&] { ql_obj_subscr(c.o, ql_obj_new_small_int(0), c.value); })), c.message);
    }

    // The caller provides the iterator's storage, so buf must stay in scope for as long as iter is
    // used.
    ql_obj_iter_buf_t buf;
    ql_obj_t iter = ql_obj_generic_subscript_getiter(three(), &buf);
    ql_iternext_fun_t next = ql_type_get_iternext(ql_obj_get_type(iter));
    EXPECT_EQ(next(iter), ql_obj_new_small_int(0));
    EXPECT_EQ(next(iter), ql_obj_new_small_int(10));
    // With the length still 3, the next call would give 20. Cut to 2, index 2 is past the end, and
    // the iterator must report exhaustion without letting an IndexError out, since no handler is
    // installed here.
    three_box.len = 2; // the length is asked at every step
    EXPECT_EQ(next(iter), QL_OBJ_EXHAUSTED);
}

TEST_F(GenericOps, IntFloatComplexExtraction) {
    // Too large for a 32-bit word: the checked conversion below must raise, and the truncating one
    // keeps the low 32 bits, 5000000000 - 4294967296 = 705032704.
    ql_obj_t big = obj_test::new_bigint(5000000000ll);
    const struct {
        ql_obj_t o;
        bool is_int;
        ql_int_t i;
        bool is_float;
        float f;
    } cases[] = {
        {QL_CONST_FALSE, true, 0, true, 0.0f},
        {QL_CONST_TRUE, true, 1, true, 1.0f},
        {ql_obj_new_small_int(-9), true, -9, true, -9.0f},
        {ql_obj_new_float(2.5f), false, 0, true, 2.5f},
        {QL_CONST_NONE, false, 0, false, 0},
    };
    // The _maybe forms return false instead of raising. A float is refused as an int and not
    // rounded, so 2.5 converts to float and complex only.
    for (const auto &c : cases) {
        ql_int_t i = 0;
        EXPECT_EQ(ql_obj_get_int_maybe(c.o, &i), c.is_int);
        if (c.is_int) {
            EXPECT_EQ(i, c.i);
        }
        ql_float_t f = 0;
        EXPECT_EQ(ql_obj_get_float_maybe(c.o, &f), c.is_float);
        if (c.is_float) {
            EXPECT_EQ(f, c.f);
            // Both start at 1 so that the zero imaginary part proves the call wrote it.
            ql_float_t re = 1, im = 1;
            EXPECT_TRUE(ql_obj_get_complex_maybe(c.o, &re, &im));
            EXPECT_EQ(re, c.f);
            EXPECT_EQ(im, 0.0f);
        }
    }
    EXPECT_EQ(exc_text(raised([] { ql_obj_get_int(QL_CONST_NONE); })), "TypeError: can't convert NoneType to int");
    EXPECT_EQ(exc_text(raised([] { ql_obj_get_float(QL_CONST_NONE); })),
              "TypeError: can't convert NoneType to float");
    ql_float_t re, im;
    EXPECT_EQ(exc_text(raised([&] { ql_obj_get_complex(QL_CONST_NONE, &re, &im); })),
              "TypeError: can't convert NoneType to complex");
    EXPECT_EQ(exc_text(raised([&] { ql_obj_get_int(big); })),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(ql_obj_get_int_truncated(big), (ql_int_t)(uint32_t)5000000000ll);

    obj_test::complex_t z{{&ql_type_complex}, 1.5f, -2.0f};
    EXPECT_TRUE(ql_obj_get_complex_maybe(QL_OBJ_FROM_PTR(&z), &re, &im));
    EXPECT_EQ(re, 1.5f);
    EXPECT_EQ(im, -2.0f);
    ql_float_t f;
    EXPECT_FALSE(ql_obj_get_float_maybe(QL_OBJ_FROM_PTR(&z), &f)); // complex is not real
}

TEST_F(GenericOps, ArraysAndBuffers) {
    // A tuple's items follow its header in the same block, so the size is the header plus two
    // words. The assignment sets the header only, and the items are filled in afterwards.
    ql_obj_tuple_t *pair = (ql_obj_tuple_t *)m_malloc(sizeof(ql_obj_tuple_t) + 2 * sizeof(ql_obj_t));
    *pair = {{&ql_type_tuple}, 2};
    pair->items[0] = ql_obj_new_small_int(1);
    pair->items[1] = ql_obj_new_small_int(2);
    ql_obj_t list_items[3] = {QL_CONST_NONE, QL_CONST_TRUE, QL_CONST_FALSE};
    ql_obj_list_t list = {{&ql_type_list}, 3, 3, list_items};
    size_t len;
    ql_obj_t *items;
    ql_obj_get_array(QL_OBJ_FROM_PTR(pair), &len, &items);
    EXPECT_EQ(len, 2u);
    // The caller gets the object's own storage and not a copy. The list case below checks the same
    // thing.
    EXPECT_EQ(items, pair->items);
    ql_obj_get_array_fixed_n(QL_OBJ_FROM_PTR(&list), 3, &items);
    EXPECT_EQ(items, list_items);
    EXPECT_EQ(exc_text(raised([&] { ql_obj_get_array_fixed_n(QL_OBJ_FROM_PTR(&list), 2, &items); })),
              "ValueError: requested length 2 but object has length 3");
    // The check goes by the type itself and not by its name, so a box is refused although its type
    // is called list.
    EXPECT_EQ(exc_text(raised([&] { ql_obj_get_array(three(), &len, &items); })),
              "TypeError: object 'list' isn't a tuple or list");

    ql_buffer_info_t info;
    EXPECT_TRUE(ql_get_buffer(three(), &info, QL_BUFFER_READ));
    EXPECT_EQ(info.typecode, 'B');
    // box_buffer refuses writing, and the plain type has no buffer slot. Both come back as a plain
    // false unless the flags ask for an exception.
    EXPECT_FALSE(ql_get_buffer(three(), &info, QL_BUFFER_WRITE));
    EXPECT_FALSE(ql_get_buffer(plain_obj(), &info, QL_BUFFER_READ));
    EXPECT_EQ(exc_text(raised([&] { ql_get_buffer(plain_obj(), &info, QL_BUFFER_READ | QL_BUFFER_RAISE_IF_UNSUPPORTED); })),
              "TypeError: object with buffer protocol required");
}

TEST_F(GenericOps, Printing) {
    const struct {
        ql_obj_t o;
        ql_print_kind_t kind;
        const char *text;
    } cases[] = {
        {QL_CONST_NONE, PRINT_REPR, "None"},   {QL_CONST_NONE, PRINT_JSON, "null"},
        {QL_CONST_TRUE, PRINT_STR, "True"},    {QL_CONST_FALSE, PRINT_REPR, "False"},
        {QL_CONST_TRUE, PRINT_JSON, "true"},   {QL_CONST_FALSE, PRINT_JSON, "false"},
        {QL_CONST_ELLIPSIS, PRINT_REPR, "Ellipsis"}, {QL_CONST_NOTIMPLEMENTED, PRINT_STR, "NotImplemented"},
        {plain_obj(), PRINT_REPR, "<object>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(print_to_string(c.o, c.kind), c.text);
    }
    // Other print kinds fall back to the "<object>" form for a type without a print slot, but JSON
    // has no such fallback and raises.
    EXPECT_EQ(exc_text(raised([&] { print_to_string(plain_obj(), PRINT_JSON); })),
              "TypeError: can't convert object to json");
    // A pending keyboard interrupt stops printing.
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    // No handler is installed, so the print must return normally with nothing written. The
    // exception stays pending until the next SetUp zeroes the state.
    EXPECT_EQ(print_to_string(QL_CONST_NONE, PRINT_REPR), "");
}

TEST_F(GenericOps, BoolIsZeroOrOne) {
    const ql_obj_type_t *b = &ql_type_bool;
    ql_obj_t one = ql_obj_new_small_int(1);
    // The arguments are the type, the positional count, the keyword count and the array. With a
    // count of 0 the array is not needed, so nullptr will do.
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(b, make_new)(b, 0, 0, nullptr), QL_CONST_FALSE);
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(b, make_new)(b, 1, 0, &one), QL_CONST_TRUE);
    ql_obj_t two[2] = {one, one};
    EXPECT_EQ(exc_text(raised([&] { QL_OBJ_TYPE_GET_SLOT(b, make_new)(b, 2, 0, two); })),
              "TypeError: function expected at most 1 arguments, got 2");
    ql_unary_op_fun_t unary = QL_OBJ_TYPE_GET_SLOT(b, unary_op);
    // Arithmetic on a bool gives an int: -True is -1, and ~False is -1 as well. True + 1 below
    // gives 2.
    EXPECT_EQ(unary(QL_UNARY_OP_NEGATIVE, QL_CONST_TRUE), ql_obj_new_small_int(-1));
    EXPECT_EQ(unary(QL_UNARY_OP_INVERT, QL_CONST_FALSE), ql_obj_new_small_int(-1));
    EXPECT_EQ(unary(QL_UNARY_OP_LEN, QL_CONST_TRUE), QL_OBJ_VOID);
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(b, binary_op)(QL_BINARY_OP_ADD, QL_CONST_TRUE, one), ql_obj_new_small_int(2));
    // None therefore gets its false truth value and its hash of 14, both checked above, without a
    // unary_op slot.
    EXPECT_FALSE(QL_OBJ_TYPE_HAS_SLOT(&ql_type_NoneType, unary_op));
}

TEST_F(GenericOps, CallableNeedsACallSlot) {
    EXPECT_FALSE(ql_obj_is_callable(plain_obj()));
    EXPECT_FALSE(ql_obj_is_callable(ql_obj_new_small_int(1)));
}

// The quotient rounds down, so the remainder takes the divisor's sign: -7 by 2 gives -4 and 1,
// where C's own division gives -3 and -1. In each row num equals quotient * denom + remainder.
// Dividing QL_SMALL_INT_MIN by -1 gives one more than QL_SMALL_INT_MAX, so the result must be held
// in a full ql_int_t.
TEST(SmallIntDivision, FloorsTowardMinusInfinity) {
    const struct {
        ql_int_t num, denom, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},   {7, -2, -4, -1}, {-7, 2, -4, 1}, {-7, -2, 3, -1}, {0, -3, 0, 0},
        {6, -3, -2, 0}, {-6, 3, -2, 0},  {QL_SMALL_INT_MIN, -1, -QL_SMALL_INT_MIN, 0},
        {QL_SMALL_INT_MAX, QL_SMALL_INT_MIN, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ql_small_int_floor_divide(c.num, c.denom), c.quotient) << c.num << " // " << c.denom;
        EXPECT_EQ(ql_small_int_modulo(c.num, c.denom), c.remainder) << c.num << " % " << c.denom;
    }
}

TEST(ObjType, SlotIndexBytesFollowTheGivenOrder) {
    // Slot numbers start at 1 because 0 marks a slot the type does not have, as make_new and
    // locals_dict show below.
    EXPECT_EQ(box_type.slot_index_unary_op, 1);
    EXPECT_EQ(box_type.slot_index_subscr, 2);
    EXPECT_EQ(box_type.slot_index_buffer, 3);
    EXPECT_EQ(box_type.slot_index_make_new, 0);
    EXPECT_EQ(box_type.slot_index_locals_dict, 0);
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(&box_type, subscr), box_subscr);
    // The _OR_NULL form is the one to use when a slot may be missing: box_type has no print slot
    // and gives nullptr.
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT_OR_NULL(&box_type, print), nullptr);
    EXPECT_EQ(sizeof(plain_type), sizeof(ql_obj_type_t)); // no slot, no space
    EXPECT_EQ(ql_type_bool.name, QL_QSTR_bool);
    EXPECT_EQ(ql_type_bool.base.type, &ql_type_type);
}

} // namespace
