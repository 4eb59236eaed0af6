// A fresh runtime for each test: its own heap and Python-frame stack, the
// interned strings and the runtime state; helpers to make objects and to
// read what was raised.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"
#include "tests/unit/obj/obj_fixture.h"

namespace runtime_test {

inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}
inline ql_obj_t q(qstr name) {
    return ql_obj_new_qstr(name);
}
ql_obj_t tuple(std::initializer_list<ql_obj_t> items);
ql_obj_t list(std::initializer_list<ql_obj_t> items);
ql_obj_t str(const char *text);
// The items of a tuple or list.
std::vector<ql_obj_t> items_of(ql_obj_t seq);
// The value of an int (small or big), read from its text.
int64_t int_value(ql_obj_t o);

// "Type: message" of what body raised, "" for nothing.
template <typename F>
std::string raised_text(F body) {
    return obj_test::exc_text(obj_test::raised(body));
}

// An iterator over the items, with no length: star arguments and unpacking
// must iterate it.
ql_obj_t counting_iter(ql_int_t start, ql_int_t stop);

} // namespace runtime_test

class RuntimeTest : public HeapTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static constexpr size_t kPystackWords = 256;
    uint64_t pystack_[kPystackWords / 2];
};
