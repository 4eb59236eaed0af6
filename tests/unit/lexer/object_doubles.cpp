// The object model's stand-ins for types that land later (str, int, ...),
// shared with the object-model tests rather than copied: raising an
// exception with a message needs them.
#include "../obj/doubles.cpp"
