// The object model's weak doubles and capture helpers, as the runtime tests
// use them; the real str, bytes and streams replace their stand-ins.
#include "tests/unit/runtime/core_doubles.cpp"
