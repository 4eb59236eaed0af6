// collections.deque: the ring at its capacity, with and without overflow
// checking, indexing, and iteration while the deque changes.
#include "iter_fixture.h"

#include "py/objdeque.h"

using namespace iter_test;

namespace {

// Both limits are passed by position in each case, so a flags of 0 is given explicitly rather than
// left out.
ql_obj_t deque(ql_obj_t iterable, ql_int_t maxlen, ql_int_t flags = 0) {
    return make(&ql_type_deque, {iterable, small(maxlen), small(flags)});
}

void append_all(ql_obj_t d, qstr method, std::initializer_list<int> values) {
    for (int v : values) {
        call_method(d, method, {small(v)});
    }
}

ql_obj_t len(ql_obj_t d) {
    return ql_unary_op(QL_UNARY_OP_LEN, d);
}

} // namespace

TEST_F(IterTest, DequeDropsFromTheOtherEndWhenFull) {
    ql_obj_t d = deque(tuple({}), 2);
    append_all(d, QL_QSTR_append, {1, 2, 3});
    EXPECT_EQ(drained(d), "[2, 3]");
    call_method(d, QL_QSTR_appendleft, {small(9)});
    EXPECT_EQ(drained(d), "[9, 2]"); // the newest item made room
    // Four appends into two places replace both old items and then 4 and 5, so 6 and 7 remain.
    append_all(d, QL_QSTR_append, {4, 5, 6, 7});
    EXPECT_EQ(drained(d), "[6, 7]");
    EXPECT_EQ(len(d), small(2));
    // The constructor appends the iterable item by item.
    EXPECT_EQ(drained(deque(tuple({small(1), small(2), small(3), small(4)}), 3)), "[2, 3, 4]");
}

TEST_F(IterTest, DequeWithOverflowCheckRefusesWhenFull) {
    ql_obj_t d = deque(tuple({}), 2, QL_DEQUE_FLAG_CHECK_OVERFLOW);
    append_all(d, QL_QSTR_append, {1, 2});
    // With the flag set, a full deque raises at either end, and the refused item must not displace
    // an old one.
    EXPECT_EQ(raised_text([&] { call_method(d, QL_QSTR_append, {small(3)}); }), "IndexError: full");
    EXPECT_EQ(raised_text([&] { call_method(d, QL_QSTR_appendleft, {small(0)}); }), "IndexError: full");
    EXPECT_EQ(drained(d), "[1, 2]"); // nothing changed
    // Taking 1 from the left frees one place, so the kind of appendleft refused above now fits in
    // front of 2.
    call_method(d, QL_QSTR_popleft, {});
    call_method(d, QL_QSTR_appendleft, {small(0)});
    EXPECT_EQ(drained(d), "[0, 2]");
    // The constructor is held to the same check: with maxlen 2 the third item raises instead of
    // pushing out the first.
    EXPECT_EQ(raised_text([] { deque(tuple({small(1), small(2), small(3)}), 2, QL_DEQUE_FLAG_CHECK_OVERFLOW); }),
              "IndexError: full");
}

TEST_F(IterTest, DequeOfMaxlenZeroStaysEmpty) {
    // Without the overflow flag, a deque with no room discards the constructor's item and the
    // later ones without raising.
    ql_obj_t d = deque(tuple({small(1)}), 0);
    append_all(d, QL_QSTR_append, {2, 3});
    append_all(d, QL_QSTR_appendleft, {4});
    EXPECT_EQ(drained(d), "[]");
    EXPECT_EQ(len(d), small(0));
    EXPECT_FALSE(ql_obj_is_true(d));
    EXPECT_EQ(raised_text([&] { call_method(d, QL_QSTR_pop, {}); }), "IndexError: empty");
}

TEST_F(IterTest, DequePopsFromBothEnds) {
    ql_obj_t d = deque(list({small(1), small(2), small(3)}), 5);
    EXPECT_TRUE(ql_obj_is_true(d));
    EXPECT_EQ(call_method(d, QL_QSTR_pop, {}), small(3));
    EXPECT_EQ(call_method(d, QL_QSTR_popleft, {}), small(1));
    EXPECT_EQ(call_method(d, QL_QSTR_pop, {}), small(2));
    EXPECT_EQ(raised_text([&] { call_method(d, QL_QSTR_pop, {}); }), "IndexError: empty");
    EXPECT_EQ(raised_text([&] { call_method(d, QL_QSTR_popleft, {}); }), "IndexError: empty");
    // The ring wraps around many times with every slot cleared behind it.
    const ql_obj_deque_t *ring = (const ql_obj_deque_t *)QL_OBJ_TO_PTR(d);
    append_all(d, QL_QSTR_append, {0, 1});
    // Each round appends i and takes i - 2 from the left, so two items stay between rounds while
    // their positions move through the ring; 20 and 21 are left at the end.
    for (int i = 2; i < 22; i++) {
        call_method(d, QL_QSTR_append, {small(i)});
        EXPECT_EQ(call_method(d, QL_QSTR_popleft, {}), small(i - 2));
    }
    // The same walk in the other direction: round 0 turns [20, 21] into [0, 20], round 1 gives
    // [-1, 0], and round 19 ends at [-19, -18].
    for (int i = 0; i < 20; i++) {
        call_method(d, QL_QSTR_appendleft, {small(-i)});
        call_method(d, QL_QSTR_pop, {});
    }
    EXPECT_EQ(drained(d), "[-19, -18]");
    // One item leaves from each end, so the slot check below covers both ways of removing.
    call_method(d, QL_QSTR_popleft, {});
    call_method(d, QL_QSTR_pop, {});
    for (size_t i = 0; i < ring->alloc; i++) {
        EXPECT_EQ(ring->items[i], QL_OBJ_VOID) << "slot " << i;
    }
}

TEST_F(IterTest, DequeExtendAndIndexing) {
    ql_obj_t d = deque(tuple({}), 3);
    call_method(d, QL_QSTR_extend, {tuple({small(1), small(2), small(3), small(4)})});
    EXPECT_EQ(drained(d), "[2, 3, 4]"); // the ring has wrapped
    EXPECT_EQ(ql_obj_subscr(d, small(0), QL_OBJ_SIGNAL), small(2));
    EXPECT_EQ(ql_obj_subscr(d, small(-1), QL_OBJ_SIGNAL), small(4));
    // With length 3, index -3 is position 0 and index 2 the last one; an ordinary object as the
    // third argument is stored, where QL_OBJ_SIGNAL reads.
    ql_obj_subscr(d, small(-3), small(20));
    ql_obj_subscr(d, small(2), small(40));
    EXPECT_EQ(drained(d), "[20, 3, 40]");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(d, small(3), QL_OBJ_SIGNAL); }), "IndexError: index out of range");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(d, small(-4), small(0)); }), "IndexError: index out of range");
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(d, small(0), QL_OBJ_VOID); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(drained(d), "[20, 3, 40]");
}

TEST_F(IterTest, DequeIterationSeesChangesMadeMeanwhile) {
    ql_obj_t d = deque(tuple({small(1), small(2)}), 4);
    ql_obj_t iter = ql_getiter(d, nullptr);
    EXPECT_EQ(ql_iternext(iter), small(1));
    // The append comes before the iterator reaches the end, so 3 is still delivered after 2.
    call_method(d, QL_QSTR_append, {small(3)});
    EXPECT_EQ(ql_iternext(iter), small(2));
    EXPECT_EQ(ql_iternext(iter), small(3));
    EXPECT_EQ(ql_iternext(iter), QL_OBJ_EXHAUSTED);
    // Items removed under the iterator end it rather than yield a hole.
    ql_obj_t iter2 = ql_getiter(d, nullptr);
    EXPECT_EQ(ql_iternext(iter2), small(1));
    // Three removals empty the deque while iter2 has already delivered one item, so its next
    // position lies past the end.
    call_method(d, QL_QSTR_popleft, {});
    call_method(d, QL_QSTR_popleft, {});
    call_method(d, QL_QSTR_popleft, {});
    EXPECT_EQ(ql_iternext(iter2), QL_OBJ_EXHAUSTED);
}

TEST_F(IterTest, DequeConstructorErrors) {
    EXPECT_EQ(raised_text([] { deque(tuple({}), -1); }), "ValueError: ");
    EXPECT_EQ(raised_text([] { make(&ql_type_deque, {tuple({})}); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(raised_text([] { make(&ql_type_deque, {small(1), small(2)}); }),
              "TypeError: 'int' object isn't iterable");
    // Two positional arguments are followed by one name and value pair; flags is accepted by
    // position but refused by keyword.
    ql_obj_t args[] = {tuple({}), small(2), runtime_test::q(QL_QSTR_flags), small(1)};
    EXPECT_EQ(raised_text([&] { ql_call_function_n_kw(type_obj(&ql_type_deque), 2, 1, args); }).substr(0, 10),
              "TypeError:");
}
