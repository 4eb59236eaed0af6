// Maps and sets live on a test heap of their own.
#pragma once

#include "tests/unit/gc/heap_fixture.h"
#include "tests/unit/obj/obj_fixture.h"
#include "py/map.h"
#include "py/obj.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace map_test {
inline ql_obj_t small(ql_int_t n) {
    return ql_obj_new_small_int(n);
}

// An object that counts how often it is hashed, to see which lookups hash
// at all.
struct counted_t {
    ql_obj_base_t base;
    int hashes;
};
ql_obj_t new_counted(counted_t *record);
} // namespace map_test

// Objects of a test live on its C stack: the collector scans it.
class MapTest : public HeapTest {
protected:
    void SetUp() override {
        HeapTest::SetUp();
        heap_test::scan_stack = true;
    }
};

// ---- calling the methods of a type's method table -------------------------------

namespace map_test {
// Calls type.name(args...) through the type's constant method table; a
// class method gets the type in front.  kw holds keyword arguments (or null).
// Calls may raise from inside raised(): the helpers here take initializer
// lists and keep their arguments in plain arrays, since a longjmp skips
// destructors.
constexpr size_t CALL_MAX_ARGS = 8;
ql_obj_t call(const ql_obj_type_t *type, qstr name, std::initializer_list<ql_obj_t> args, ql_map_t *kw = nullptr);
// The repr, str or JSON form of o.
std::string repr(ql_obj_t o);
std::string json(ql_obj_t o);
// A tuple of the given items (the tests' stand-in for lists as well).
ql_obj_t tuple(std::initializer_list<ql_obj_t> items);
ql_obj_t str(const char *text);
// "Type: message" of what body raised, "" for nothing.
template <typename F>
std::string raised_text(F body) {
    return obj_test::exc_text(obj_test::raised(body));
}
} // namespace map_test
