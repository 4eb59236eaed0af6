// Sequences on a test heap of their own, with the helpers the tests share:
// building lists and tuples of small ints, calling methods through the
// type's method table, and the text of what a call raised.
#pragma once

#include <string>
#include <vector>

#include "py/obj.h"
#include "tests/unit/gc/heap_fixture.h"
#include "tests/unit/map/map_fixture.h"

namespace seq_test {

using map_test::raised_text;
using map_test::repr;

// A list or tuple of small ints.
ql_obj_t list_of(const std::vector<int> &values);
ql_obj_t tuple_of(const std::vector<int> &values);
// The items of a list, tuple or range as C++ ints (small ints only).
std::vector<int> ints(ql_obj_t seq);

// type.name(args...) through the type's method table (kw: keyword
// arguments or null).  It holds nothing that needs destroying, so it may
// raise from inside raised_text.
ql_obj_t call(const ql_obj_type_t *type, qstr name, std::initializer_list<ql_obj_t> args, ql_map_t *kw = nullptr);

// The items of a list, copied.
std::vector<ql_obj_t> record_items(ql_obj_t list);

// A key function for sort: a native function object calling fun.
ql_obj_t key_function(ql_fun_1_t fun);

// What body raised, or else the repr of list afterwards.  A body that
// raises must leave the list as it was.
template <typename F>
std::string change_outcome(ql_obj_t list, F body) {
    std::string before = repr(list);
    std::string text = raised_text(body);
    if (text.empty()) {
        return repr(list);
    }
    EXPECT_EQ(repr(list), before) << "a refused change altered the list";
    return text;
}

// Shorthand for a slice bound: None when absent.
constexpr int NONE = 0x7fffffff;
inline ql_obj_t bound(int v) {
    return v == NONE ? QL_CONST_NONE : ql_obj_new_small_int(v);
}

} // namespace seq_test

// Objects of a test live on its C stack or in the heap; no collection runs
// (C++ containers are not scanned), and the heap may grow from the port.
class SeqTest : public HeapTest {
protected:
    void SetUp() override {
        HeapTest::SetUp();
        QL_STATE_MEM(gc_auto_collect_enabled) = 0;
        heap_test::port_avail = 256 * 1024;
        qstr_init();
    }
};
