// Float to text.  ql_format_float (declared with the object model) writes
// the 'e', 'f' or 'g' form (upper case for 'E', 'F', 'G'); a precision of
// 99 asks for the shortest digits that read back as the same float word,
// which is what repr() and str() print.
#pragma once

#include "py/obj.h"

inline constexpr int QL_FLOAT_PREC_SHORTEST = 99;
