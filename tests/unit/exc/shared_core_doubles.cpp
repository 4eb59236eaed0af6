// The object model's weak doubles, in a file of their own so that the
// runtime's strong replacements override them at link time.
#include "tests/unit/runtime/core_doubles.cpp"
