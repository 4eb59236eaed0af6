/*
 * Provides the shared error for deinitialised objects, the context-manager entries and buffer
 * slicing. Slicing turns Python-style bounds, counted in elements, into a byte pointer and a byte
 * length.
 */
#include "shared-bindings/util.h"

#include "py/binary.h"
#include "py/runtime.h"

void raise_deinited_error() {
    ql_raise_ValueError(QL_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

static ql_obj_t ferrule_identity(ql_obj_t self) {
    return self;
}
QL_DEFINE_CONST_FUN_OBJ_1(ferrule_identity_obj, ferrule_identity);

// Finds deinit by name, so it serves any object with that method. Returning None lets an exception
// from the with block carry on.
static ql_obj_t default___exit__(size_t, const ql_obj_t *args) {
    ql_obj_t dest[2];
    ql_load_method(args[0], QL_QSTR_deinit, dest);
    ql_call_method_n_kw(0, 0, dest);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj, 4, 4, default___exit__);

// With a length of 10, start -3 and end 20 become 7 and 10, giving 3. A start past the end is left
// alone and gives length 0.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    const int32_t len = (int32_t)*length;
    if (end < 0) {
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    }
    *length = end < *start ? 0 : (size_t)(end - *start);
}

void ferrule_buffer_slice(ql_obj_t buffer, ql_uint_t flags, int32_t start, int32_t end, uint8_t **data,
                          size_t *length) {
    ql_buffer_info_t info;
    ql_get_buffer_raise(buffer, &info, flags);
    size_t item_size = 1;
    if (info.typecode != QL_BYTEARRAY_TYPECODE && info.typecode != 'B' && info.typecode != 'b') {
        item_size = ql_binary_get_size('@', (char)info.typecode, nullptr);
    }
    // Bounds apply to elements: 20 bytes of two-byte items count as 10, and slice 2 to 5 gives
    // offset 4 and length 6.
    size_t count = info.len / item_size;
    normalize_buffer_bounds(&start, end, &count);
    if (count == 0) {
        start = 0; // an empty slice past the end still points into the buffer
    }
    *data = (uint8_t *)info.buf + (size_t)start * item_size;
    *length = count * item_size;
}
