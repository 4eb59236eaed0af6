// Lists: slice assignment, storage growth, methods and their errors,
// operators and printing.
#include "seq_fixture.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/sequence.h"

using namespace seq_test;

namespace {

// One slice store into [0, 1, 2, 3, 4, 5, 6]. A bound of NONE stands for an absent one, n is the
// number of items stored, and result is either the list's text afterwards or the text of the error
// raised.
struct store_case_t {
    int start, stop, step;
    int n;
    const char *result;
};

const store_case_t store_cases[] = {
#include "slice_store_cases.inc"
};

// The entries of results follow the order of compare_ops; both must change together.
struct compare_case_t {
    std::vector<int> a, b;
    bool results[6];
};

const compare_case_t compare_cases[] = {
#include "compare_cases.inc"
};
constexpr ql_binary_op_t compare_ops[6] = {QL_BINARY_OP_LESS, QL_BINARY_OP_LESS_EQUAL, QL_BINARY_OP_EQUAL,
                                           QL_BINARY_OP_NOT_EQUAL, QL_BINARY_OP_MORE, QL_BINARY_OP_MORE_EQUAL};

// Gives the tests the raw record, since len, alloc and the spare slots cannot be seen through
// Python operations. The pointer does not own anything and is fetched anew after each change.
const ql_obj_list_t *record(ql_obj_t list) {
    return (const ql_obj_list_t *)QL_OBJ_TO_PTR(list);
}

// Slots beyond the length must hold null, so that the collector does not
// keep removed items alive.
void expect_unused_slots_null(ql_obj_t list) {
    // A length above the allocation stops the check here, before the loop could rely on a broken
    // record.
    const ql_obj_list_t *l = record(list);
    ASSERT_LE(l->len, l->alloc);
    for (size_t i = l->len; i < l->alloc; ++i) {
        EXPECT_EQ(l->items[i], QL_OBJ_VOID) << "slot " << i;
    }
}

std::vector<int> count_from(int first, int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(first + i);
    }
    return values;
}

// An item whose equality test empties a list, as a Python __eq__ could.
ql_obj_t list_to_clear;
// Empties list_to_clear in the middle of a comparison and then answers "equal", so the caller has
// reason to go on to the next items. For any other operator it returns the void object, which
// means unsupported.
ql_obj_t clearing_binary_op(ql_binary_op_t op, ql_obj_t, ql_obj_t) {
    if (op != QL_BINARY_OP_EQUAL) {
        return QL_OBJ_VOID;
    }
    call(&ql_type_list, QL_QSTR_clear, {list_to_clear});
    return QL_CONST_TRUE;
}
QL_DEFINE_CONST_OBJ_TYPE(clearing_type, QL_QSTR_, QL_TYPE_FLAG_EQ_OTHER_TYPES, binary_op, clearing_binary_op);
// Two separate objects, one for each list: a single object in both could be found equal by
// identity, without its slot being called.
const ql_obj_base_t clearing_items[2] = {{&clearing_type}, {&clearing_type}};

} // namespace

TEST_F(SeqTest, SliceStoreMatchesTheTable) {
    for (const store_case_t &c : store_cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ":" << c.stop << ":" << c.step << " = " << c.n << " items");
        // A list and a tuple as the source must give the same outcome. The target is built anew on
        // each pass because the store changes it.
        for (bool from_tuple : {false, true}) {
            ql_obj_t list = list_of(count_from(0, 7));
            ql_obj_t slice = ql_obj_new_slice(bound(c.start), bound(c.stop), bound(c.step));
            // Stored values count up from 100, so in the result they cannot be confused with the
            // original 0 to 6.
            ql_obj_t value = from_tuple ? tuple_of(count_from(100, c.n)) : list_of(count_from(100, c.n));
            // When the store raises, change_outcome also checks that the list kept its old
            // contents.
            EXPECT_EQ(change_outcome(list, [&] { ql_obj_subscr(list, slice, value); }), c.result);
            expect_unused_slots_null(list);
        }
    }
}

TEST_F(SeqTest, SliceStoreOfTheListIntoItselfCopiesFirst) {
    ql_obj_t list = list_of(count_from(0, 7));
    // Seven items replace the single item at index 1, giving 7 - 1 + 7 = 13. The source is read
    // while its own tail moves up, so without a copy the stored items would be partly overwritten.
    ql_obj_subscr(list, ql_obj_new_slice(ql_obj_new_small_int(1), ql_obj_new_small_int(2), QL_CONST_NONE), list);
    EXPECT_EQ(repr(list), "[0, 0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6]");
}

TEST_F(SeqTest, SliceStoreNeedsATupleOrList) {
    ql_obj_t list = list_of({1, 2});
    ql_obj_t slice = ql_obj_new_slice(QL_CONST_NONE, QL_CONST_NONE, QL_CONST_NONE);
    EXPECT_EQ(raised_text([&] { ql_obj_subscr(list, slice, ql_obj_new_small_int(5)); }),
              "TypeError: object 'int' isn't a tuple or list");
    // The value's type has to be checked before anything is removed, or the full slice would
    // already have emptied the list.
    EXPECT_EQ(repr(list), "[1, 2]");
}

TEST_F(SeqTest, StorageDoublesAndHalves) {
    // An empty list starts with four slots. The fifth append finds them full and doubles the
    // storage to 8; popping down to three items brings it back to 4.
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    EXPECT_EQ(record(list)->alloc, 4u);
    for (int i = 0; i < 5; ++i) {
        ql_obj_list_append(list, ql_obj_new_small_int(i));
    }
    EXPECT_EQ(record(list)->alloc, 8u);
    while (record(list)->len > 3) {
        call(&ql_type_list, QL_QSTR_pop, {list});
    }
    EXPECT_EQ(record(list)->alloc, 4u);
    EXPECT_EQ(repr(list), "[0, 1, 2]");
    expect_unused_slots_null(list);

    // Extending from a list reserves exactly four spare slots.
    call(&ql_type_list, QL_QSTR_extend, {list, list_of(count_from(10, 6))});
    // 3 + 6 = 9 items, and four spare slots make 13.
    EXPECT_EQ(record(list)->len, 9u);
    EXPECT_EQ(record(list)->alloc, 13u);
    // Here source and target are one list. Its 13 slots cannot hold 18 items, so the array must
    // grow, perhaps moving, while the same array is being read. The last item has to be 15 again,
    // the end of the copied half.
    call(&ql_type_list, QL_QSTR_extend, {list, list});
    EXPECT_EQ(record(list)->len, 18u);
    EXPECT_EQ(ints(list).back(), 15);
    call(&ql_type_list, QL_QSTR_clear, {list});
    // Clearing returns to the starting four slots rather than to no array.
    EXPECT_EQ(record(list)->alloc, 4u);
    EXPECT_EQ(repr(list), "[]");
    expect_unused_slots_null(list);
}

// As the interpreter state sets up sys.argv: no slots, no array.
TEST_F(SeqTest, AListRecordWithoutAnArrayIsEmpty) {
    // Each record can meet its first growth only once, so there are three: one grows by append,
    // one by insert and one by slice assignment. They live on the C stack; only the arrays they
    // gain come from the heap.
    ql_obj_list_t records[3];
    ql_obj_t lists[3];
    for (int i = 0; i < 3; ++i) {
        records[i] = {{&ql_type_list}, 0, 0, nullptr};
        lists[i] = QL_OBJ_FROM_PTR(&records[i]);
    }
    EXPECT_EQ(repr(lists[0]), "[]");
    EXPECT_EQ(repr(ql_obj_subscr(lists[0], ql_obj_new_slice(QL_CONST_NONE, QL_CONST_NONE, QL_CONST_NONE),
                                 QL_OBJ_SIGNAL)), "[]");
    // Sorting nothing must not follow the null array.
    call(&ql_type_list, QL_QSTR_sort, {lists[0]});
    ql_obj_list_append(lists[0], ql_obj_new_small_int(1));
    EXPECT_EQ(repr(lists[0]), "[1]");
    call(&ql_type_list, QL_QSTR_insert, {lists[1], ql_obj_new_small_int(0), ql_obj_new_small_int(2)});
    EXPECT_EQ(repr(lists[1]), "[2]");
    ql_obj_subscr(lists[2], ql_obj_new_slice(QL_CONST_NONE, QL_CONST_NONE, QL_CONST_NONE), tuple_of({3, 4}));
    EXPECT_EQ(repr(lists[2]), "[3, 4]");
}

TEST_F(SeqTest, MethodsGiveCPythonsResults) {
    ql_obj_t list = list_of({1, 2, 3, 1, 2, 3});
    auto index = [&](std::initializer_list<ql_obj_t> args) { return call(&ql_type_list, QL_QSTR_index, args); };
    auto small = [](int v) { return ql_obj_new_small_int(v); };
    // The search starts at index 1, so it passes over the 1 at index 0 and finds the one at 3.
    EXPECT_EQ(index({list, small(1), small(1)}), small(3));
    // A start of -2 counts from the end: 6 - 2 = 4, and the first 3 from there is at index 5.
    EXPECT_EQ(index({list, small(3), small(-2)}), small(5));
    // Bounds outside the list are clamped to 0 and 6 instead of raising.
    EXPECT_EQ(index({list, small(1), small(-100), small(100)}), small(0));
    EXPECT_EQ(call(&ql_type_list, QL_QSTR_count, {list, small(2)}), small(2));
    EXPECT_EQ(call(&ql_type_list, QL_QSTR_count, {list, small(7)}), small(0));

    // Only the first match goes; the 2 further on stays.
    call(&ql_type_list, QL_QSTR_remove, {list, small(2)});
    EXPECT_EQ(repr(list), "[1, 3, 1, 2, 3]");
    // Insert clamps its position too: -100 puts 7 at the front and 100 puts 8 at the end. Position
    // -1 means before the last item, so 9 lands in front of 8.
    call(&ql_type_list, QL_QSTR_insert, {list, small(-100), small(7)});
    call(&ql_type_list, QL_QSTR_insert, {list, small(100), small(8)});
    call(&ql_type_list, QL_QSTR_insert, {list, small(-1), small(9)});
    EXPECT_EQ(repr(list), "[7, 1, 3, 1, 2, 3, 9, 8]");
    EXPECT_EQ(call(&ql_type_list, QL_QSTR_pop, {list}), small(8));
    EXPECT_EQ(call(&ql_type_list, QL_QSTR_pop, {list, small(0)}), small(7));
    // The list is now [1, 3, 1, 2, 3, 9], so -2 takes the 3 and not the 9.
    EXPECT_EQ(call(&ql_type_list, QL_QSTR_pop, {list, small(-2)}), small(3));
    call(&ql_type_list, QL_QSTR_reverse, {list});
    EXPECT_EQ(repr(list), "[9, 2, 1, 3, 1]");
    ql_obj_t copy = call(&ql_type_list, QL_QSTR_copy, {list});
    EXPECT_NE(copy, list);
    EXPECT_EQ(repr(copy), "[9, 2, 1, 3, 1]");
    expect_unused_slots_null(list);
}

TEST_F(SeqTest, MethodErrorsNameTheProblem) {
    ql_obj_t list = list_of({1, 2, 3, 1, 2, 3});
    ql_obj_t empty = list_of({});
    ql_obj_t one = ql_obj_new_small_int(1), two = ql_obj_new_small_int(2), four = ql_obj_new_small_int(4);
    ql_obj_t nine = ql_obj_new_small_int(9), text = map_test::str("x");
    // Each body makes one failing call. In "index outside bounds" the value 2 sits at indexes 1
    // and 4, while the search covers 2 and 3 only, because the end bound is exclusive.
    struct {
        const char *what;
        std::function<void()> body;
        const char *error;
    } cases[] = {
        {"index absent", [&] { call(&ql_type_list, QL_QSTR_index, {list, nine}); }, "ValueError: object not in sequence"},
        {"index outside bounds", [&] { call(&ql_type_list, QL_QSTR_index, {list, two, two, four}); },
         "ValueError: object not in sequence"},
        {"index bad bound", [&] { call(&ql_type_list, QL_QSTR_index, {list, one, text}); },
         "TypeError: list indices must be integers, not str"},
        {"remove absent", [&] { call(&ql_type_list, QL_QSTR_remove, {list, nine}); },
         "ValueError: object not in sequence"},
        {"pop empty", [&] { call(&ql_type_list, QL_QSTR_pop, {empty}); }, "IndexError: index out of range"},
        {"pop beyond", [&] { call(&ql_type_list, QL_QSTR_pop, {list, nine}); }, "IndexError: index out of range"},
        {"subscript beyond", [&] { ql_obj_subscr(list, nine, QL_OBJ_SIGNAL); }, "IndexError: index out of range"},
        {"store beyond", [&] { ql_obj_subscr(list, nine, one); }, "IndexError: index out of range"},
        {"not a list", [&] { call(&ql_type_list, QL_QSTR_append, {one, two}); },
         "TypeError: self must be of type list, not int"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(raised_text(c.body), c.error) << c.what;
    }
    // One check after all the cases is enough to show that no refused call altered the shared
    // list.
    EXPECT_EQ(repr(list), "[1, 2, 3, 1, 2, 3]");
}

TEST_F(SeqTest, ComparisonsAreLexicographic) {
    for (const compare_case_t &c : compare_cases) {
        SCOPED_TRACE(repr(list_of(c.a)) + " vs " + repr(list_of(c.b)));
        // Lists, tuples and byte arrays are held to the same expected results, though each goes
        // through its own entry point.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(ql_obj_is_true(ql_binary_op(compare_ops[i], list_of(c.a), list_of(c.b))), c.results[i])
                << "list op " << i;
            EXPECT_EQ(ql_obj_is_true(ql_binary_op(compare_ops[i], tuple_of(c.a), tuple_of(c.b))), c.results[i])
                << "tuple op " << i;
            // Narrowing to bytes keeps the order only for values from 0 to 255, which limits what
            // the table may hold.
            std::vector<byte> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
            EXPECT_EQ(ql_seq_cmp_bytes(compare_ops[i], a.data(), a.size(), b.data(), b.size()), c.results[i])
                << "bytes op " << i;
        }
    }
    // A list equals no other type and cannot be ordered against one.
    ql_obj_t list = list_of({1});
    ql_obj_t tuple = tuple_of({1});
    // Equality across types answers false, whereas ordering raises.
    EXPECT_FALSE(ql_obj_equal(list, tuple));
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_LESS, list, tuple); }),
              "TypeError: unsupported types for op: 'list', 'tuple'");
}

// The comparison reads the list afresh after every item comparison: the
// emptied list is shorter, never read through its old array.
TEST_F(SeqTest, ComparisonSeesAListEmptiedByAnItem) {
    ql_obj_t a = list_of({5, 6});
    ql_obj_t b = list_of({5, 6});
    // At index 0 the special items are compared first, with 5 and 6 still to come in both lists.
    call(&ql_type_list, QL_QSTR_insert, {a, ql_obj_new_small_int(0), QL_OBJ_FROM_PTR(&clearing_items[0])});
    call(&ql_type_list, QL_QSTR_insert, {b, ql_obj_new_small_int(0), QL_OBJ_FROM_PTR(&clearing_items[1])});
    // Must be set before the comparison, as the slot clears whichever list this names.
    list_to_clear = a;
    // The first items report equal, but by then a has length 0 and b has 3, so the lists differ.
    EXPECT_FALSE(ql_obj_equal(a, b));
    EXPECT_EQ(repr(a), "[]");
}

TEST_F(SeqTest, ConcatenationAndRepetition) {
    ql_obj_t list = list_of({1, 2});
    EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_ADD, list, list_of({3}))), "[1, 2, 3]");
    // The slot is called directly to see its own answer for a list plus a tuple: void for
    // unsupported, which ql_binary_op would turn into an error.
    EXPECT_EQ(QL_OBJ_TYPE_GET_SLOT(&ql_type_list, binary_op)(QL_BINARY_OP_ADD, list, tuple_of({3})), QL_OBJ_VOID);
    // The in-place form does accept a tuple, and returns the same list object rather than a new
    // one.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_INPLACE_ADD, list, tuple_of({3, 4})), list);
    EXPECT_EQ(repr(list), "[1, 2, 3, 4]");

    struct {
        int times;
        const char *list, *tuple;
    } repeats[] = {{0, "[]", "()"}, {-5, "[]", "()"}, {1, "[1, 2]", "(1, 2)"}, {3, "[1, 2, 1, 2, 1, 2]", "(1, 2, 1, 2, 1, 2)"}};
    for (auto &r : repeats) {
        ql_obj_t times = ql_obj_new_small_int(r.times);
        EXPECT_EQ(repr(ql_binary_op(QL_BINARY_OP_MULTIPLY, list_of({1, 2}), times)), r.list) << r.times;
        ql_obj_t tuple = ql_binary_op(QL_BINARY_OP_MULTIPLY, tuple_of({1, 2}), times);
        EXPECT_EQ(repr(tuple), r.tuple) << r.times;
        // An empty result must be the shared empty tuple itself, not merely a tuple that prints
        // alike.
        if (r.times <= 0) {
            EXPECT_EQ(tuple, QL_CONST_EMPTY_TUPLE);
        }
    }
    // `*=` repeats in place.
    ql_obj_t same = list_of({7});
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_INPLACE_MULTIPLY, same, ql_obj_new_small_int(3)), same);
    EXPECT_EQ(repr(same), "[7, 7, 7]");
}

// A result too long for a small int is an OverflowError; one that merely
// does not fit the heap is a MemoryError: never a wrapped allocation size.
TEST_F(SeqTest, HugeRepetitionFailsCleanly) {
    ql_obj_t list = list_of({1, 2});
    ql_obj_t tuple = tuple_of({1, 2});
    ql_obj_t huge = ql_obj_new_small_int(QL_SMALL_INT_MAX);
    ql_obj_t half = ql_obj_new_small_int(1 << 29); // 2 * 2^29 items: just too many
    // 2 * (2^29 - 1) = 2^30 - 2 items: the count still fits a small int, so the failure has to
    // come from the allocation. At 4 bytes an item that is 2^32 - 8 bytes, just short of wrapping
    // a 32-bit size.
    ql_obj_t most = ql_obj_new_small_int((1 << 29) - 1);
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_MULTIPLY, list, huge); }), "OverflowError: small int overflow");
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_MULTIPLY, tuple, half); }), "OverflowError: small int overflow");
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_INPLACE_MULTIPLY, list, half); }),
              "OverflowError: small int overflow");
    // A position of 0 from rfind means the text starts with MemoryError; the rest of the message
    // is left open.
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_MULTIPLY, list, most); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(raised_text([&] { ql_binary_op(QL_BINARY_OP_MULTIPLY, tuple, most); }).rfind("MemoryError", 0), 0u);
    // The refused in-place multiplication must not have touched its operand.
    EXPECT_EQ(repr(list), "[1, 2]");
}

TEST_F(SeqTest, ListsPrintTheirItemsInReprForm) {
    ql_obj_t inner = list_of({});
    ql_obj_t items[3] = {ql_obj_new_small_int(1), map_test::str("a"), inner};
    ql_obj_t list = ql_obj_new_list(3, items);
    EXPECT_EQ(repr(list), "[1, 'a', []]");
    // Printing the list as str still quotes the string inside it: items take their repr form
    // either way.
    EXPECT_EQ(obj_test::print_to_string(list, PRINT_STR), "[1, 'a', []]");
    EXPECT_EQ(map_test::json(list_of({1, 2})), "[1, 2]");
    EXPECT_EQ(raised_text([&] { ql_obj_hash(list); }), "TypeError: unsupported type for __hash__: 'list'");
    EXPECT_FALSE(ql_obj_is_true(inner));
    EXPECT_EQ(ql_obj_len(list), ql_obj_new_small_int(3));
}
