// The object model's doubles, as the runtime's program uses them; the
// interpreter runs the runtime's real operators, which take over from the
// weak small-int ones there.
#include "tests/unit/runtime/core_doubles.cpp"
