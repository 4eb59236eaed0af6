// The object model's doubles, as the runtime's program uses them, less
// its operator doubles: the interpreter runs the runtime's operators.
#define ql_unary_op obj_doubles_unary_op
#define ql_binary_op obj_doubles_binary_op
#include "tests/unit/runtime/core_doubles.cpp"
#undef ql_unary_op
#undef ql_binary_op
