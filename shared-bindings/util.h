// Helpers every hardware binding shares: the error for a used-up object and
// the two context-manager entries.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// ValueError "Object has been deinitialized and can no longer be used.
// Create a new object."
QL_NORETURN void raise_deinited_error();

// __enter__: returns its argument.
extern const ql_obj_fun_builtin_fixed_t ferrule_identity_obj;
// __exit__(self, type, value, traceback): calls self.deinit() and returns None.
extern const ql_obj_fun_builtin_var_t default___exit___obj;

// Turns start/end (in elements of `length`) into a slice: negative values
// count from the end, an end past the length is cut to it, a start still
// below 0 counts as 0; *length becomes end - start, or 0 when end < start.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);

// The bytes of the buffer's slice [start, end) counted in its elements:
// *data and *length (in bytes).  `flags` is QL_BUFFER_READ or _WRITE.
void ferrule_buffer_slice(ql_obj_t buffer, ql_uint_t flags, int32_t start, int32_t end, uint8_t **data,
                          size_t *length);
