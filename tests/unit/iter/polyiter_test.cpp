// The polymorphic iterator steps through the function its record carries;
// the finaliser variant's __del__ calls the record's release function.
#include "iter_fixture.h"

#include "py/mem.h"
#include "py/objpolyiter.h"

using namespace iter_test;

namespace {

// Counts down from n; release marks the record.
struct countdown_t {
    // The iterator types know nothing of countdown_t, yet reach its two functions through the
    // record, so base, iternext and finaliser must stay in front in this order.
    ql_obj_base_t base;
    ql_iternext_fun_t iternext;
    ql_fun_1_t finaliser;
    ql_int_t n;
    bool released;
};

ql_obj_t countdown_next(ql_obj_t self) {
    countdown_t *c = (countdown_t *)QL_OBJ_TO_PTR(self);
    // The value is returned before it is decremented, so 3 gives 3, 2, 1; at 0 nothing changes and
    // further calls stay exhausted.
    return c->n == 0 ? QL_OBJ_EXHAUSTED : small(c->n--);
}

ql_obj_t countdown_release(ql_obj_t self) {
    ((countdown_t *)QL_OBJ_TO_PTR(self))->released = true;
    return QL_CONST_NONE;
}

countdown_t *new_countdown(const ql_obj_type_t *type, ql_int_t n) {
    auto *c = (countdown_t *)ql_obj_malloc_with_finaliser_helper(sizeof(countdown_t), type);
    c->iternext = countdown_next;
    c->finaliser = countdown_release;
    c->n = n;
    return c;
}

} // namespace

TEST_F(IterTest, PolymorphIteratorRunsItsOwnStep) {
    for (const ql_obj_type_t *type : {&ql_type_polymorph_iter, &ql_type_polymorph_iter_with_finaliser}) {
        ql_obj_t it = QL_OBJ_FROM_PTR(new_countdown(type, 3));
        // The iterator is its own iterator, so drained uses up this very record and the step after
        // it finds nothing left.
        EXPECT_EQ(ql_getiter(it, nullptr), it);
        EXPECT_EQ(drained(it), "[3, 2, 1]");
        EXPECT_EQ(ql_iternext(it), QL_OBJ_EXHAUSTED);
    }
}

TEST_F(IterTest, PolymorphIteratorFinaliserReleases) {
    countdown_t *c = new_countdown(&ql_type_polymorph_iter_with_finaliser, 3);
    // Calling __del__ directly makes the release happen here, without waiting for a collection.
    call_method(QL_OBJ_FROM_PTR(c), QL_QSTR___del__, {});
    EXPECT_TRUE(c->released);
}
