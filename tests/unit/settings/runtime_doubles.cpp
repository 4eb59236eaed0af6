// The runtime stand-ins of the line editor's tests serve here as well.
#include "tests/unit/readline/runtime_doubles.cpp"
