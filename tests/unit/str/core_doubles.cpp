// The object model's weak doubles and capture helpers, as the runtime tests
// use them; the real str and bytes replace its string stand-ins.
#include "tests/unit/runtime/core_doubles.cpp"
