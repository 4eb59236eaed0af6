// list.sort: the order against a reference quicksort with the same pivot
// and cursor rules (the sort is not stable, so equal keys end up where
// that partitioning puts them), key and reverse, failing comparisons, and
// lists changed while they sort.
#include "seq_fixture.h"

#include <algorithm>
#include <random>

#include "py/objlist.h"
#include "py/objtuple.h"

using namespace seq_test;

namespace {

// Items are (key, position) pairs; the key function picks the key, so
// stability shows in the positions.
ql_obj_t first_item(ql_obj_t pair) {
    return ((const ql_obj_tuple_t *)QL_OBJ_TO_PTR(pair))->items[0];
}

ql_obj_t pair(int key, int position) {
    ql_obj_t items[2] = {ql_obj_new_small_int(key), ql_obj_new_small_int(position)};
    return ql_obj_new_tuple(2, items);
}

// Sorts list with the given keyword arguments (null: none).
void sort(ql_obj_t list, ql_obj_t key, bool reverse) {
    ql_map_t kw;
    ql_map_init(&kw, 2);
    if (key != QL_OBJ_VOID) {
        ql_map_lookup(&kw, ql_obj_new_qstr(QL_QSTR_key), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = key;
    }
    if (reverse) {
        ql_map_lookup(&kw, ql_obj_new_qstr(QL_QSTR_reverse), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_CONST_TRUE;
    }
    call(&ql_type_list, QL_QSTR_sort, {list}, &kw);
}

// The list whose sort is under way, for the key functions below.
ql_obj_t sorting;
int calls_left;

ql_obj_t key_appending(ql_obj_t item) {
    if (--calls_left == 0) {
        ql_obj_list_append(sorting, ql_obj_new_small_int(99));
    }
    return item;
}

ql_obj_t key_clearing(ql_obj_t item) {
    if (--calls_left == 0) {
        call(&ql_type_list, QL_QSTR_clear, {sorting});
    }
    return item;
}

ql_obj_t key_raising(ql_obj_t item) {
    if (--calls_left == 0) {
        ql_raise_msg_str(&ql_type_ValueError, "key failed");
    }
    return item;
}

std::vector<int> sorted_copy(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values;
}

int key_calls;
ql_obj_t counting_first_item(ql_obj_t pair) {
    ++key_calls;
    return first_item(pair);
}

// (key, position) pairs, sorted on the key.
using entry_t = std::pair<int, int>;

struct reference_sort_t {
    bool reverse;
    int comparisons = 0;

    bool less(const entry_t &a, const entry_t &b) {
        ++comparisons;
        return (a.first < b.first) != reverse;
    }

    // Pivot v[hi]; i moves up past items less than the pivot, j down past
    // items the pivot is less than; out-of-place pairs swap, then the pivot
    // swaps into place at i.
    void sort(std::vector<entry_t> &v, int lo, int hi) {
        if (lo >= hi) {
            return;
        }
        entry_t pivot = v[hi];
        int i = lo, j = hi - 1;
        for (;;) {
            while (i < hi && less(v[i], pivot)) {
                ++i;
            }
            while (j > i && less(pivot, v[j])) {
                --j;
            }
            if (j <= i) {
                break;
            }
            std::swap(v[i++], v[j--]);
        }
        std::swap(v[i], v[hi]);
        sort(v, lo, i - 1);
        sort(v, i + 1, hi);
    }
};

std::vector<entry_t> entries(ql_obj_t list) {
    std::vector<entry_t> out;
    for (ql_obj_t item : record_items(list)) {
        const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(item);
        out.push_back({(int)ql_obj_small_int_value(t->items[0]), (int)ql_obj_small_int_value(t->items[1])});
    }
    return out;
}

// Sorts a copy of list on the first items of its pairs and checks the order
// and that each comparison called the key function for both sides.
void expect_like_reference(ql_obj_t list, bool reverse) {
    reference_sort_t reference = {reverse};
    std::vector<entry_t> want = entries(list);
    reference.sort(want, 0, (int)want.size() - 1);
    ql_obj_t sorted = ql_obj_new_list(0, nullptr);
    call(&ql_type_list, QL_QSTR_extend, {sorted, list});
    key_calls = 0;
    sort(sorted, key_function(counting_first_item), reverse);
    EXPECT_EQ(entries(sorted), want) << (reverse ? "reversed" : "forward");
    EXPECT_EQ(key_calls, 2 * reference.comparisons) << (reverse ? "reversed" : "forward");
}

} // namespace

TEST_F(SeqTest, SortOrdersEverySizeLikeTheReferenceQuicksort) {
    std::mt19937 random(1234);
    for (int n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 257, 1000}) {
        for (int spread : {3, 1000}) {
            SCOPED_TRACE(::testing::Message() << n << " items of " << spread << " values");
            ql_obj_t list = ql_obj_new_list(0, nullptr);
            for (int i = 0; i < n; ++i) {
                ql_obj_list_append(list, pair((int)(random() % spread), i));
            }
            for (bool reverse : {false, true}) {
                expect_like_reference(list, reverse);
            }
        }
    }
}

TEST_F(SeqTest, SortWithoutKeyComparesTheItems) {
    ql_obj_t list = list_of({5, -1, 3, 3, 0, 12, -7, 2});
    sort(list, QL_OBJ_VOID, false);
    EXPECT_EQ(ints(list), sorted_copy({5, -1, 3, 3, 0, 12, -7, 2}));
    sort(list, QL_OBJ_VOID, true);
    EXPECT_EQ(repr(list), "[12, 5, 3, 3, 2, 0, -1, -7]");
    ql_obj_t words = ql_obj_new_list(0, nullptr);
    for (const char *w : {"pear", "apple", "fig"}) {
        ql_obj_list_append(words, map_test::str(w));
    }
    sort(words, QL_OBJ_VOID, false);
    EXPECT_EQ(repr(words), "['apple', 'fig', 'pear']");
}

// A failing comparison leaves every item in the list (in some order).
TEST_F(SeqTest, SortOfMixedTypesRaisesAndKeepsTheItems) {
    ql_obj_t list = list_of({3, 1, 2});
    ql_obj_list_append(list, map_test::str("a"));
    // The pivot is the last item, so the very first comparison, 3 < 'a', fails.
    EXPECT_EQ(raised_text([&] { sort(list, QL_OBJ_VOID, false); }),
              "TypeError: unsupported types for op: 'int', 'str'");
    EXPECT_EQ(ql_obj_small_int_value(ql_obj_len(list)), 4);
    ql_obj_t key = key_function(key_raising);
    calls_left = 5;
    ql_obj_t numbers = list_of({9, 8, 7, 6, 5, 4});
    EXPECT_EQ(raised_text([&] { sort(numbers, key, false); }), "ValueError: key failed");
    EXPECT_EQ(sorted_copy(ints(numbers)), sorted_copy({9, 8, 7, 6, 5, 4}));
}

// The key function sees an empty list while it sorts; a change it makes is
// dropped and reported, and the sorted items are back in the list.
TEST_F(SeqTest, SortOfAListChangedMeanwhileRaises) {
    for (ql_fun_1_t change : {key_appending, key_clearing}) {
        for (int when : {1, 4, 20}) {
            sorting = list_of({4, 9, 1, 7, 3, 3, 8, 0, 2, 6, 5});
            calls_left = when;
            ql_obj_t key = key_function(change);
            EXPECT_EQ(raised_text([&] { sort(sorting, key, false); }), "ValueError: list modified during sort")
                << when;
            EXPECT_EQ(repr(sorting), "[0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9]") << when;
        }
    }
}

// Equal keys and sorted runs are the inputs a last-item pivot handles worst.
TEST_F(SeqTest, SortOfAThousandEqualAscendingAndDescendingItems) {
    ql_obj_t equal = ql_obj_new_list(0, nullptr);
    ql_obj_t ascending = ql_obj_new_list(0, nullptr);
    ql_obj_t descending = ql_obj_new_list(0, nullptr);
    std::vector<int> want;
    for (int i = 0; i < 1000; ++i) {
        ql_obj_list_append(equal, pair(1, i));
        ql_obj_list_append(ascending, pair(i, i));
        ql_obj_list_append(descending, ql_obj_new_small_int(1000 - i));
        want.push_back(i + 1);
    }
    for (bool reverse : {false, true}) {
        expect_like_reference(equal, reverse);
        expect_like_reference(ascending, reverse);
    }
    sort(descending, QL_OBJ_VOID, false);
    EXPECT_EQ(ints(descending), want);
}
