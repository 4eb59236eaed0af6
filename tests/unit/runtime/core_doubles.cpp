// The object model's weak doubles and capture helpers, shared rather than
// copied; doubles.cpp replaces some of them.
#include "tests/unit/obj/doubles.cpp"
#include "tests/unit/obj/obj_fixture.cpp"
