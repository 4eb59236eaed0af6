// The object model's stand-ins for the types that arrive later (weak, so
// the real ones take over once linked): the completion hook's print sink
// brings in the interpreter's formatter, which reaches for them.
#include "tests/unit/obj/doubles.cpp"
