// The object model's and the runtime's shared fixtures.
#include "tests/unit/obj/doubles.cpp"
#include "tests/unit/obj/obj_fixture.cpp"
#include "tests/unit/runtime/runtime_fixture.cpp"
