/*
 * Makes Python objects for runtime tests and brackets each test with start-up and end-of-test
 * checks. SetUp needs its order: the heap first, then the frame stack, then the runtime state.
 * TearDown checks the handler chain and the frame stack before it lets the base fixture finish.
 */
#include "runtime_fixture.h"

#include <cstring>

#include "py/pystack.h"
#include "py/qstr.h"

namespace runtime_test {

ql_obj_t tuple(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}

ql_obj_t list(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_list(items.size(), items.begin());
}

ql_obj_t str(const char *text) {
    return obj_test::new_str(&ql_type_str, text);
}

std::vector<ql_obj_t> items_of(ql_obj_t seq) {
    size_t len;
    ql_obj_t *items;
    ql_obj_get_array(seq, &len, &items);
    return std::vector<ql_obj_t>(items, items + len);
}

// Goes through the printed text, so small and big ints share one path; a value beyond 64 bits
// makes stoll throw.
int64_t int_value(ql_obj_t o) {
    EXPECT_TRUE(ql_obj_is_small_int(o) || ql_obj_is_exact_type(o, &ql_type_int));
    return std::stoll(obj_test::print_to_string(o, PRINT_REPR));
}

namespace {
struct counting_iter_t {
    ql_obj_base_t base;
    ql_int_t next;
    ql_int_t stop;
};
ql_obj_t counting_iternext(ql_obj_t self) {
    counting_iter_t *it = (counting_iter_t *)QL_OBJ_TO_PTR(self);
    // With next 2 and stop 4 this yields 2, then 3, then the end marker; next stays at 4, so later
    // calls report the end again.
    return it->next < it->stop ? small(it->next++) : QL_OBJ_EXHAUSTED;
}
QL_DEFINE_CONST_OBJ_TYPE(counting_iter_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, counting_iternext);
} // namespace

ql_obj_t counting_iter(ql_int_t start, ql_int_t stop) {
    counting_iter_t *it = (counting_iter_t *)ql_obj_malloc_helper(sizeof(counting_iter_t), &counting_iter_type);
    it->next = start;
    it->stop = stop;
    return QL_OBJ_FROM_PTR(it);
}

} // namespace runtime_test

void RuntimeTest::SetUp() {
    HeapTest::SetUp();
    // Objects of a test live in its locals: the collector scans the stack.
    heap_test::scan_stack = true;
    // The end pointer is one past the last element: 256 / 2 = 128 elements of 8 bytes, 1024 bytes
    // in all.
    ql_pystack_init(pystack_, pystack_ + kPystackWords / 2);
    ql_init();
}

void RuntimeTest::TearDown() {
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
    EXPECT_EQ(ql_pystack_usage(), 0u) << "frame-stack buffers not released";
    HeapTest::TearDown();
}
