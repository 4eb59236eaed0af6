// Iteration through the iter slot, __getitem__ and __next__, and unpacking.
#include "py/objdict.h"
#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

// Fit only for iterations that end normally. The vector is alive while ql_iternext runs, and a
// raise would skip its destructor; drain is there for iterations that raise.
std::vector<ql_obj_t> collect(ql_obj_t iterable) {
    std::vector<ql_obj_t> items;
    ql_obj_t iter = ql_getiter(iterable, nullptr);
    // The end is a sentinel object and not an exception, so the loop compares each result before
    // keeping it.
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        items.push_back(item);
    }
    return items;
}

// Only __getitem__, raising IndexError at 3 (or the exception named in the
// record from index 1 on).
struct indexed_t {
    // The header must come first, because the object pointer is cast straight to this struct.
    ql_obj_base_t base;
    // Serves two purposes: the exception type for indexed_getitem, or a plain count for
    // countdown_next. One object must be used through only one of the two methods.
    const ql_obj_type_t *stop_with;
};
ql_obj_t indexed_getitem(ql_obj_t self, ql_obj_t index) {
    const ql_obj_type_t *stop_with = ((indexed_t *)QL_OBJ_TO_PTR(self))->stop_with;
    ql_int_t i = ql_obj_small_int_value(index);
    // Index 0 still succeeds, so a caller gets one item before the chosen exception: with
    // StopIteration the collected result is just 0.
    if (stop_with != nullptr && i >= 1) {
        ql_raise_msg(stop_with, nullptr);
    }
    if (i >= 3) {
        ql_raise_IndexError(QL_ERROR_TEXT("index out of range"));
    }
    // Ten times the index, so an item cannot be mistaken for its index; a full run gives 0, 10,
    // 20.
    return small(10 * i);
}
QL_DEFINE_CONST_FUN_OBJ_2(indexed_getitem_obj, indexed_getitem);

// Only __next__, ending with StopIteration(value) after two items.
ql_obj_t countdown_next(ql_obj_t self) {
    indexed_t *it = (indexed_t *)QL_OBJ_TO_PTR(self);
    uintptr_t left = (uintptr_t)it->stop_with;
    // Zero is never decremented, so a finished object raises StopIteration again on each further
    // call. The test relies on this when it asks twice at the end.
    if (left == 0) {
        ql_raise_StopIteration(q(QL_QSTR_done));
    }
    // Stores the lowered count back in the pointer field. Starting from 2, the calls give 2, then
    // 1, then StopIteration.
    it->stop_with = (const ql_obj_type_t *)(left - 1);
    return small((ql_int_t)left);
}
QL_DEFINE_CONST_FUN_OBJ_1(countdown_next_obj, countdown_next);

// Both protocols live in one type. A test chooses by its entry point: ql_getiter leads to
// __getitem__, while ql_iternext on the object itself leads to __next__.
const ql_rom_map_elem_t protocol_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___getitem__), QL_OBJ_FROM_PTR(&indexed_getitem_obj)},
    {ql_obj_new_qstr(QL_QSTR___next__), QL_OBJ_FROM_PTR(&countdown_next_obj)},
};
QL_DEFINE_CONST_DICT(protocol_locals, protocol_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(indexed_type, QL_QSTR_Indexed, QL_TYPE_FLAG_NONE, locals_dict, &protocol_locals);
// Has no slots and no locals table, so it can be neither iterated nor advanced.
QL_DEFINE_CONST_OBJ_TYPE(plain_type, QL_QSTR_Plain, QL_TYPE_FLAG_NONE);

// Iterates to the end, keeping nothing (for iterations that raise).
void drain(ql_obj_t iterable) {
    // Holds only object handles, nothing with a destructor, so a raise may leave this function at
    // any point.
    ql_obj_t iter = ql_getiter(iterable, nullptr);
    while (ql_iternext(iter) != QL_OBJ_EXHAUSTED) {
    }
}

ql_obj_t new_indexed(const ql_obj_type_t *stop_with) {
    indexed_t *o = (indexed_t *)ql_obj_malloc_helper(sizeof(indexed_t), &indexed_type);
    o->stop_with = stop_with;
    return QL_OBJ_FROM_PTR(o);
}

TEST_F(RuntimeTest, IterationThroughTheIterSlotAndIterators) {
    EXPECT_EQ(collect(tuple({small(1), small(2)})), (std::vector<ql_obj_t>{small(1), small(2)}));
    ql_obj_t iter = counting_iter(0, 3);
    // Asking for the iterator must not consume anything, as the three items collected next
    // confirm.
    EXPECT_EQ(ql_getiter(iter, nullptr), iter) << "an iterator is its own iterator";
    EXPECT_EQ(collect(iter).size(), 3u);

    ql_obj_t plain = QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &plain_type));
    EXPECT_EQ(raised_text([&] { ql_getiter(plain, nullptr); }), "TypeError: 'Plain' object isn't iterable");
    EXPECT_EQ(raised_text([&] { ql_iternext(plain); }), "TypeError: 'Plain' object isn't an iterator");
}

TEST_F(RuntimeTest, GetitemIterationEndsAtIndexOrStopIterationOnly) {
    EXPECT_EQ(collect(new_indexed(nullptr)), (std::vector<ql_obj_t>{small(0), small(10), small(20)}));
    // StopIteration from __getitem__ ends the loop just as IndexError does, after the single item
    // at index 0.
    EXPECT_EQ(collect(new_indexed(&ql_type_StopIteration)), (std::vector<ql_obj_t>{small(0)}));
    // Any other exception passes through to the caller. It was raised without a message, hence the
    // empty text after the colon.
    EXPECT_EQ(raised_text([] { drain(new_indexed(&ql_type_KeyError)); }), "KeyError: ");
    // A subclass of IndexError is not the end.
    EXPECT_EQ(raised_text([] { drain(new_indexed(&ql_type_LookupError)); }), "LookupError: ");
}

TEST_F(RuntimeTest, NextMethodEndsWithStopIterationAndKeepsItsValue) {
    // The __next__ method of the record, with the count in stop_with.
    ql_obj_t it = new_indexed((const ql_obj_type_t *)2);
    // Advances the object directly, without ql_getiter, which would choose the __getitem__ path.
    EXPECT_EQ(ql_iternext(it), small(2));
    EXPECT_EQ(ql_iternext(it), small(1));
    EXPECT_EQ(ql_iternext(it), QL_OBJ_EXHAUSTED);
    // The sentinel has no room for the value of StopIteration, so it is left in the thread state
    // for the caller to pick up.
    EXPECT_EQ(QL_STATE_THREAD(stop_iteration_arg), q(QL_QSTR_done));
    // This variant lets the exception out instead of turning it into the sentinel.
    EXPECT_EQ(raised_text([&] { ql_iternext_allow_raise(it); }), "StopIteration: done");

    // Iterator types answer __next__ with the built-in next bound to them.
    ql_obj_t dest[2];
    ql_obj_t counting = counting_iter(5, 6);
    ql_load_method(counting, QL_QSTR___next__, dest);
    // dest holds the method and then its self, so the argument count is 0. The iterator starts at
    // 5, which is the value the call returns.
    EXPECT_EQ(ql_call_method_n_kw(0, 0, dest), small(5));
}

TEST_F(RuntimeTest, UnpackingChecksTheCount) {
    ql_obj_t items[3];
    // Items are written back to front: the sequence 1, 2, 3 fills the array as 3, 2, 1.
    ql_unpack_sequence(list({small(1), small(2), small(3)}), 3, items);
    EXPECT_EQ(std::vector<ql_obj_t>(items, items + 3), (std::vector<ql_obj_t>{small(3), small(2), small(1)}));
    // An iterator has to be drawn from to learn its count, yet fills the array in the same
    // reversed order: 0, 1 leaves 1 in front.
    ql_unpack_sequence(counting_iter(0, 2), 2, items);
    EXPECT_EQ(items[0], small(1));

    // Lists and tuples and iterators must give the same messages. Too few names the number found,
    // too many only the number expected.
    const struct {
        ql_obj_t seq;
        size_t n;
        const char *error;
    } cases[] = {
        {list({small(1)}), 2, "ValueError: need more than 1 values to unpack"},
        {list({small(1), small(2), small(3)}), 2, "ValueError: too many values to unpack (expected 2)"},
        {tuple({}), 1, "ValueError: need more than 0 values to unpack"},
        {counting_iter(0, 1), 3, "ValueError: need more than 1 values to unpack"},
        {counting_iter(0, 5), 2, "ValueError: too many values to unpack (expected 2)"},
        {small(4), 2, "TypeError: 'int' object isn't iterable"},
    };
    // The array is shared by the cases and its contents are ignored, as a failing call may have
    // written part of it.
    for (const auto &c : cases) {
        EXPECT_EQ(raised_text([&] { ql_unpack_sequence(c.seq, c.n, items); }), c.error);
    }
}

TEST_F(RuntimeTest, StarredUnpackingCollectsTheMiddle) {
    // a, *b, c, d = seq: items hold d, c, b, a.
    for (ql_obj_t seq : {list({small(0), small(1), small(2), small(3), small(4)}), counting_iter(0, 5)}) {
        ql_obj_t items[4];
        // The low byte counts the names before the star and the next byte those after it: one and
        // two here. The array needs one more place for the collected list, four in total.
        ql_unpack_ex(seq, 1 | 2 << 8, items);
        EXPECT_EQ(items[0], small(4));
        EXPECT_EQ(items[1], small(3));
        EXPECT_EQ(items_of(items[2]), (std::vector<ql_obj_t>{small(1), small(2)}));
        EXPECT_EQ(items[3], small(0));
    }
    ql_obj_t items[4];
    // Three items just satisfy the three plain names, so the starred one gets an empty list and
    // not an error. With two items, as below, the call must raise.
    ql_unpack_ex(tuple({small(0), small(1), small(2)}), 1 | 2 << 8, items);
    EXPECT_TRUE(items_of(items[2]).empty());
    EXPECT_EQ(raised_text([&] { ql_unpack_ex(tuple({small(0), small(1)}), 1 | 2 << 8, items); }),
              "ValueError: need more than 2 values to unpack");
    EXPECT_EQ(raised_text([&] { ql_unpack_ex(counting_iter(0, 2), 1 | 2 << 8, items); }),
              "ValueError: need more than 2 values to unpack");
}

TEST_F(RuntimeTest, ResumingAPlainIterator) {
    ql_obj_t result;
    ql_obj_t it = counting_iter(7, 8);
    // The outcome is the return code and the object goes into result: an item counts as a yield,
    // and the end as a normal return with None.
    EXPECT_EQ(ql_resume(it, QL_CONST_NONE, QL_OBJ_VOID, &result), QL_VM_RETURN_YIELD);
    EXPECT_EQ(result, small(7));
    EXPECT_EQ(ql_resume(it, QL_CONST_NONE, QL_OBJ_VOID, &result), QL_VM_RETURN_NORMAL);
    EXPECT_EQ(result, QL_CONST_NONE);
    // Nothing to throw into: the exception comes back to be raised.
    ql_obj_t exc = ql_obj_new_exception(&ql_type_ValueError);
    EXPECT_EQ(ql_resume(it, QL_CONST_NONE, exc, &result), QL_VM_RETURN_EXCEPTION);
    EXPECT_EQ(result, exc);
    // A StopIteration thrown in must not look like an ordinary end, so it comes back as a
    // RuntimeError. A class is passed here, where the case above passes an instance.
    EXPECT_EQ(ql_resume(it, QL_CONST_NONE, QL_OBJ_FROM_PTR(&ql_type_StopIteration), &result),
              QL_VM_RETURN_EXCEPTION);
    EXPECT_EQ(obj_test::exc_text(result), "RuntimeError: generator raised StopIteration");
}

} // namespace
