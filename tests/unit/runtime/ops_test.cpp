// Unary and binary operators: small-int fast paths with their overflow into
// big ints, dispatch with in-place and reflected fallbacks, and the errors.
#include "py/objint.h"
#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

// The operands are small ints, but the expected value is 64 bits wide because many results leave
// the small range.
struct int_case_t {
    ql_binary_op_t op;
    ql_int_t lhs;
    ql_int_t rhs;
    int64_t expected;
};

TEST_F(RuntimeTest, SmallIntArithmeticFollowsPythonAndOverflowsIntoBigInts) {
    // The edges matter most. QL_SMALL_INT_MAX + 1 is 1 << 30, so the small range ends one below
    // that. 46341 squared is 2147488281, just past the largest signed 32-bit value, while -1 << 30
    // is exactly the minimum and stays small. Shifting right by 100 leaves 0 or -1, by sign.
    // Division rounds down: 7 // -2 is -4 and 7 % -2 is -1, since -4 * -2 - 1 = 7.
    const int_case_t cases[] = {
        {QL_BINARY_OP_ADD, QL_SMALL_INT_MAX, 1, (int64_t)1 << 30},
        {QL_BINARY_OP_SUBTRACT, QL_SMALL_INT_MIN, 1, -((int64_t)1 << 30) - 1},
        {QL_BINARY_OP_INPLACE_ADD, 2, 3, 5},
        {QL_BINARY_OP_MULTIPLY, 46341, 46341, (int64_t)46341 * 46341},
        {QL_BINARY_OP_MULTIPLY, -3, 7, -21},
        {QL_BINARY_OP_LSHIFT, 1, 31, (int64_t)1 << 31},
        {QL_BINARY_OP_LSHIFT, 1, 29, 1 << 29},
        {QL_BINARY_OP_LSHIFT, 3, 40, (int64_t)3 << 40},
        {QL_BINARY_OP_LSHIFT, -1, 30, -((int64_t)1 << 30)},
        {QL_BINARY_OP_RSHIFT, 1, 100, 0},
        {QL_BINARY_OP_RSHIFT, -1, 100, -1},
        {QL_BINARY_OP_RSHIFT, -8, 2, -2},
        {QL_BINARY_OP_FLOOR_DIVIDE, 7, -2, -4},
        {QL_BINARY_OP_MODULO, 7, -2, -1},
        {QL_BINARY_OP_MODULO, -7, 2, 1},
        {QL_BINARY_OP_FLOOR_DIVIDE, QL_SMALL_INT_MIN, -1, (int64_t)1 << 30},
        {QL_BINARY_OP_POWER, 0, 0, 1},
        {QL_BINARY_OP_POWER, 3, 4, 81},
        {QL_BINARY_OP_POWER, -2, 5, -32},
        {QL_BINARY_OP_POWER, 2, 30, (int64_t)1 << 30},
        {QL_BINARY_OP_POWER, 10, 12, 1000000000000},
        {QL_BINARY_OP_OR, 12, 3, 15},
        {QL_BINARY_OP_INPLACE_XOR, 12, 10, 6},
        {QL_BINARY_OP_AND, -1, 6, 6},
    };
    for (const int_case_t &c : cases) {
        ql_obj_t result = ql_binary_op(c.op, small(c.lhs), small(c.rhs));
        // int_value reads small and big ints alike, so the value is checked apart from the form it
        // is stored in.
        EXPECT_EQ(int_value(result), c.expected) << "op " << int(c.op) << " on " << c.lhs << ", " << c.rhs;
        // Both ends belong to the range. The form must match exactly: a big int holding a value
        // that would fit fails the test, just as a truncated small one would.
        bool fits = c.expected >= QL_SMALL_INT_MIN && c.expected <= QL_SMALL_INT_MAX;
        EXPECT_EQ(ql_obj_is_small_int(result), fits) << "op " << int(c.op) << " on " << c.lhs << ", " << c.rhs;
    }
}

TEST_F(RuntimeTest, SmallIntComparisonsDivisionAndErrors) {
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_LESS, small(-1), small(0)), QL_CONST_TRUE);
    // Equal operands tell the two operators apart: >= holds and > does not.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_MORE_EQUAL, small(2), small(2)), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_MORE, small(2), small(2)), QL_CONST_FALSE);
    // Division of ints gives a float even here. 3.5 and 0.5 are exact in binary, so comparing with
    // == is sound.
    EXPECT_EQ(ql_obj_float_get(ql_binary_op(QL_BINARY_OP_TRUE_DIVIDE, small(7), small(2))), 3.5f);
    // A negative exponent leaves the ints: 2 ** -1 is the float 0.5.
    EXPECT_EQ(ql_obj_float_get(ql_binary_op(QL_BINARY_OP_POWER, small(2), small(-1))), 0.5f);
    // Rounds down like the separate operators: -4 * 2 + 1 = -7, so the remainder takes the sign of
    // the divisor.
    EXPECT_EQ(items_of(ql_binary_op(QL_BINARY_OP_DIVMOD, small(-7), small(2))),
              (std::vector<ql_obj_t>{small(-4), small(1)}));

    // The left operand is 5 throughout, so only the right one differs. For the matrix product its
    // value does not matter, as the operator is refused by type.
    const struct {
        ql_binary_op_t op;
        ql_int_t rhs;
        const char *error;
    } errors[] = {
        {QL_BINARY_OP_FLOOR_DIVIDE, 0, "ZeroDivisionError: division by zero"},
        {QL_BINARY_OP_MODULO, 0, "ZeroDivisionError: division by zero"},
        {QL_BINARY_OP_TRUE_DIVIDE, 0, "ZeroDivisionError: division by zero"},
        {QL_BINARY_OP_DIVMOD, 0, "ZeroDivisionError: division by zero"},
        {QL_BINARY_OP_LSHIFT, -1, "ValueError: negative shift count"},
        {QL_BINARY_OP_INPLACE_RSHIFT, -1, "ValueError: negative shift count"},
        {QL_BINARY_OP_MAT_MULTIPLY, 1, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(raised_text([&] { ql_binary_op(e.op, small(5), small(e.rhs)); }), e.error) << int(e.op);
    }
}

TEST_F(RuntimeTest, UnaryOperatorsOnSmallIntsAndTheirErrors) {
    // The small range reaches one further below zero than above it, so negating the minimum gives
    // 1 << 30, one past the maximum, and has to become a big int. Taking the absolute value meets
    // the same edge.
    ql_obj_t negated = ql_unary_op(QL_UNARY_OP_NEGATIVE, small(QL_SMALL_INT_MIN));
    EXPECT_FALSE(ql_obj_is_small_int(negated));
    EXPECT_EQ(int_value(negated), (int64_t)1 << 30);
    EXPECT_EQ(int_value(ql_unary_op(QL_UNARY_OP_ABS, small(QL_SMALL_INT_MIN))), (int64_t)1 << 30);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_ABS, small(-5)), small(5));
    // Inverting n gives -n - 1, so 5 becomes -6.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_INVERT, small(5)), small(-6));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_POSITIVE, small(-5)), small(-5));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_NOT, small(0)), QL_CONST_TRUE);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, small(3)), QL_CONST_TRUE);
    // The hash of a string comes back as a small int equal to the one stored for the interned
    // string.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, q(QL_QSTR_pin)), small(qstr_hash(QL_QSTR_pin)));

    // Conversions a type lacks come back null; operators are refused by
    // their method name.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_INT_MAYBE, q(QL_QSTR_pin)), QL_OBJ_VOID);
    EXPECT_EQ(raised_text([] { ql_unary_op(QL_UNARY_OP_NEGATIVE, q(QL_QSTR_pin)); }),
              "TypeError: unsupported type for __neg__: 'str'");
    EXPECT_EQ(raised_text([] { ql_unary_op(QL_UNARY_OP_INVERT, QL_CONST_NONE); }),
              "TypeError: unsupported type for __invert__: 'NoneType'");
}

TEST_F(RuntimeTest, MixedOperandsGoToTheirTypes) {
    // 1 << 40 lies far outside the small range, so each operation below involves a real big int.
    ql_obj_t big = ql_obj_new_int_from_ll((long long)1 << 40);
    EXPECT_EQ(int_value(ql_binary_op(QL_BINARY_OP_ADD, big, small(1))), ((int64_t)1 << 40) + 1);
    // The small int is on the left, so the order of the operands must survive the handover to the
    // big int's type: 1 - 2^40, not 2^40 - 1.
    EXPECT_EQ(int_value(ql_binary_op(QL_BINARY_OP_SUBTRACT, small(1), big)), 1 - ((int64_t)1 << 40));
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_LESS, small(1), big), QL_CONST_TRUE);
    EXPECT_EQ(int_value(ql_unary_op(QL_UNARY_OP_NEGATIVE, big)), -((int64_t)1 << 40));
    EXPECT_EQ(ql_obj_float_get(ql_binary_op(QL_BINARY_OP_ADD, small(1), ql_obj_new_float(0.5f))), 1.5f);
    // What the float type declines is unsupported at once.
    std::string error = raised_text([] { ql_binary_op(QL_BINARY_OP_MODULO, small(1), ql_obj_new_float(0.5f)); });
    // Only the start of the message is checked, up to the name of the left type; the full text is
    // printed on failure.
    EXPECT_EQ(error.rfind("TypeError: unsupported types for __mod__: 'int', ", 0), 0u) << error;
}

// ---- dispatch through types -----------------------------------------------------------------

// A value type that handles only the operators listed in its record.
struct operand_t {
    // First in the struct, since the object pointer is cast directly to operand_t.
    ql_obj_base_t base;
    // Read only for the membership operator, where it is the one value the object contains.
    ql_int_t value;
    // The bit number is the operator's own code, so codes must stay below 64.
    uint64_t handles; // bit per binary operator
};

// Declared ahead because the type record below needs its address before the definition.
ql_obj_t operand_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
QL_DEFINE_CONST_OBJ_TYPE(operand_type, QL_QSTR_Operand, QL_TYPE_FLAG_NONE, binary_op, operand_binary_op);
QL_DEFINE_CONST_OBJ_TYPE(plain_type, QL_QSTR_Plain, QL_TYPE_FLAG_NONE);

// Operators put to operand_binary_op, in order, including those it declined. It outlives a single
// test, so a test must clear it before the calls whose order it compares.
std::vector<int> seen_ops;

// Casts lhs without checking its type, so the object being asked must always come first. A
// reflected call therefore arrives with the operands swapped.
ql_obj_t operand_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    seen_ops.push_back(op);
    const operand_t *self = (const operand_t *)QL_OBJ_TO_PTR(lhs);
    // Void means declined, not failed: the runtime is free to try the next fallback. The operator
    // has already been noted in seen_ops by then.
    if (!(self->handles & ((uint64_t)1 << op))) {
        return QL_OBJ_VOID;
    }
    // Here the container is lhs and the value sought is rhs, the reverse of how "x in c" is
    // written.
    if (op == QL_BINARY_OP_CONTAINS) {
        return ql_obj_new_bool(rhs == small(self->value));
    }
    // Records which operator answered and the other operand.
    return tuple({small(op), rhs});
}

// An empty list of operators makes an object that declines everything, which forces the fallbacks
// or the error.
ql_obj_t new_operand(ql_int_t value, std::initializer_list<ql_binary_op_t> ops) {
    operand_t *o = (operand_t *)ql_obj_malloc_helper(sizeof(operand_t), &operand_type);
    o->value = value;
    o->handles = 0;
    for (ql_binary_op_t op : ops) {
        o->handles |= (uint64_t)1 << op;
    }
    return QL_OBJ_FROM_PTR(o);
}

TEST_F(RuntimeTest, InPlaceFallsBackToPlainThenToReflected) {
    ql_obj_t inplace = new_operand(0, {QL_BINARY_OP_INPLACE_ADD, QL_BINARY_OP_ADD});
    ql_obj_t plain = new_operand(0, {QL_BINARY_OP_ADD});
    ql_obj_t reflected = new_operand(0, {QL_BINARY_OP_REVERSE_ADD});
    ql_obj_t none = new_operand(0, {});

    // Item 0 of the answer is the operator that was handled. The object also handles plain
    // addition, so this shows that the in-place form is preferred.
    EXPECT_EQ(items_of(ql_binary_op(QL_BINARY_OP_INPLACE_ADD, inplace, small(1)))[0],
              small(QL_BINARY_OP_INPLACE_ADD));
    // Drops the entry left by the call above, so that the comparison sees only this one.
    seen_ops.clear();
    EXPECT_EQ(items_of(ql_binary_op(QL_BINARY_OP_INPLACE_ADD, plain, small(1)))[0], small(QL_BINARY_OP_ADD));
    EXPECT_EQ(seen_ops, (std::vector<int>{QL_BINARY_OP_INPLACE_ADD, QL_BINARY_OP_ADD}));

    // Only the right operand handles it, reflected, with the left operand
    // as its argument; also when the left one is a small int.
    seen_ops.clear();
    // The left object declines += and then +, after which the right one is asked for the reflected
    // form with the operands swapped. Its answer therefore carries the left object as the
    // argument.
    std::vector<ql_obj_t> answer = items_of(ql_binary_op(QL_BINARY_OP_INPLACE_ADD, none, reflected));
    EXPECT_EQ(answer, (std::vector<ql_obj_t>{small(QL_BINARY_OP_REVERSE_ADD), none}));
    EXPECT_EQ(seen_ops, (std::vector<int>{QL_BINARY_OP_INPLACE_ADD, QL_BINARY_OP_ADD, QL_BINARY_OP_REVERSE_ADD}));
    // A small int has no type function to decline the operator here, yet the reflected form on the
    // right must still be reached.
    answer = items_of(ql_binary_op(QL_BINARY_OP_ADD, small(4), reflected));
    EXPECT_EQ(answer, (std::vector<ql_obj_t>{small(QL_BINARY_OP_REVERSE_ADD), small(4)}));

    // Neither: the message names the plain operator and the types in the
    // order written.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_INPLACE_ADD, none, small(1)); }),
              "TypeError: unsupported types for __add__: 'Operand', 'int'");
    // The reflected attempt swaps the operands internally, but the message must keep int first, as
    // written.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_SUBTRACT, small(1), none); }),
              "TypeError: unsupported types for __sub__: 'int', 'Operand'");
}

TEST_F(RuntimeTest, ComparisonsAreAskedOfTheLeftOperandOnly) {
    // Handles the same comparison and would answer if asked, so the error below proves that it was
    // not.
    ql_obj_t reflected = new_operand(0, {QL_BINARY_OP_LESS, QL_BINARY_OP_REVERSE_ADD});
    ql_obj_t none = new_operand(0, {});
    seen_ops.clear();
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_LESS, none, reflected); }),
              "TypeError: unsupported types for __lt__: 'Operand', 'Operand'");
    // A single entry: no reflected or mirrored comparison was tried after the left operand
    // declined.
    EXPECT_EQ(seen_ops, (std::vector<int>{QL_BINARY_OP_LESS}));
}

TEST_F(RuntimeTest, MembershipUsesContainsOrIteration) {
    ql_obj_t container = new_operand(7, {QL_BINARY_OP_CONTAINS});
    // The value is on the left and the container on the right, yet the container is the one asked,
    // through QL_BINARY_OP_CONTAINS.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(7), container), QL_CONST_TRUE);
    // The container handles nothing but the contains operator, so "not in" has to be that answer
    // negated.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_NOT_IN, small(7), container), QL_CONST_FALSE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(8), container), QL_CONST_FALSE);

    ql_obj_t seq = tuple({small(1), q(QL_QSTR_pin)});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, q(QL_QSTR_pin), seq), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(2), seq), QL_CONST_FALSE);
    // The iterator yields 0 to 4, so 2 is found by walking through it.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, small(2), counting_iter(0, 5)), QL_CONST_TRUE);

    // Has neither an operator function nor a way to iterate, so both routes fail and the error is
    // the one from iteration.
    ql_obj_t plain = QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &plain_type));
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_IN, small(1), plain); }),
              "TypeError: 'Plain' object isn't iterable");
}

TEST_F(RuntimeTest, IdentityAndExceptionMatching) {
    // Declines every operator, so identity must be settled without asking the type.
    ql_obj_t a = new_operand(0, {});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IS, a, a), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IS_NOT, a, new_operand(0, {})), QL_CONST_TRUE);

    ql_obj_t key_error = QL_OBJ_FROM_PTR(&ql_type_KeyError);
    ql_obj_t lookup_error = QL_OBJ_FROM_PTR(&ql_type_LookupError);
    ql_obj_t value_error = QL_OBJ_FROM_PTR(&ql_type_ValueError);
    // The left operand is the class that was raised and the right one the handler. KeyError
    // derives from LookupError, so it matches; the reverse on the next line must not.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, key_error, lookup_error), QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, lookup_error, key_error), QL_CONST_FALSE);
    // One matching member is enough, wherever it stands in the tuple.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, key_error, tuple({value_error, lookup_error})),
              QL_CONST_TRUE);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, key_error, tuple({value_error})), QL_CONST_FALSE);
    // A member that is no exception class makes the whole match unsupported. The message names the
    // tuple and not the member, and the operator's place is empty because matching has no method
    // name.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, key_error, tuple({small(1)})); }),
              "TypeError: unsupported types for : 'type', 'tuple'");
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, key_error, small(1)); }),
              "TypeError: unsupported types for : 'type', 'int'");
}

TEST_F(RuntimeTest, OperatorMethodNamesCoverEveryOperator) {
    // The tables are indexed by operator code, so a name checked at one position also guards the
    // order of the entries before it.
    EXPECT_STREQ(qstr_str(ql_binary_op_method_name[QL_BINARY_OP_REVERSE_POWER]), "__rpow__");
    EXPECT_STREQ(qstr_str(ql_binary_op_method_name[QL_BINARY_OP_INPLACE_SUBTRACT]), "__isub__");
    // Zero marks an operator without a method name, so code that reads the table has to test for
    // it before using the entry as a name.
    EXPECT_EQ(ql_binary_op_method_name[QL_BINARY_OP_INPLACE_MULTIPLY], 0);
    EXPECT_STREQ(qstr_str(ql_binary_op_method_name[QL_BINARY_OP_CONTAINS]), "__contains__");
    EXPECT_STREQ(qstr_str(ql_unary_op_method_name[QL_UNARY_OP_COMPLEX_MAYBE]), "__complex__");
    EXPECT_EQ(ql_unary_op_method_name[QL_UNARY_OP_NOT], 0);
}

} // namespace
