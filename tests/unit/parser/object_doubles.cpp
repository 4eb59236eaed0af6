// The object model's stand-ins (qstrs, str, int, tuple, ...), shared with
// the object-model tests.
#include "../obj/doubles.cpp"
