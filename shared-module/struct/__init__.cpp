/*
 * Sizes, packs and unpacks binary records described by a format string. All three operations read
 * the order character with struct_mode and then loop over struct_next_field, so they must treat
 * counts, 's' and 'x' alike or sizes and contents would disagree. Packing and unpacking hand the
 * record start to the codec along with the moving pointer, because alignment is counted from
 * there. Unpacking runs the layout first to size its tuple.
 */
#include "shared-module/struct/__init__.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

// One field of the format: its code, count and, for the codec, the mode.
struct struct_field_t {
    char code;
    size_t count;
};

QL_NORETURN void struct_too_large() {
    ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("struct size too large"));
}

// The builtin reports a wrapped result by returning true, so a wrapped sum is never returned.
size_t checked_add(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        struct_too_large();
    }
    return sum;
}

size_t checked_mul(size_t a, size_t b) {
    size_t product;
    if (__builtin_mul_overflow(a, b, &product)) {
        struct_too_large();
    }
    return product;
}

// The mode the codec takes for the order character at *fmt, moving past
// it; native when there is none.  '!' is network order, big-endian.
char struct_mode(const char **fmt) {
    char c = **fmt;
    if (c == '<' || c == '>' || c == '@' || c == '=') {
        ++*fmt;
        return c;
    }
    if (c == '!') {
        ++*fmt;
        return '>';
    }
    return '@';
}

// The next field from *fmt; false at the end of the format.
bool struct_next_field(const char **fmt, struct_field_t *field) {
    const char *p = *fmt;
    if (*p == '\0') {
        return false;
    }
    size_t count = 1;
    // Without digits the count stays 1, while an explicit 0 is kept as 0. For "12s" it goes 0, 1,
    // 12.
    if (*p >= '0' && *p <= '9') {
        count = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            count = checked_add(checked_mul(count, 10), (size_t)(*p - '0'));
        }
    }
    // Digits at the very end give a field whose code is NUL, and the format stays on its
    // terminator so that the next call ends the walk.
    field->code = *p;
    field->count = count;
    *fmt = *p == '\0' ? p : p + 1;
    return true;
}

// Needs a nonzero align. For n = 5 and align = 4 the remainder is 1, so 3 is added to give 8.
size_t round_up(size_t n, size_t align) {
    size_t rem = n % align;
    return rem == 0 ? n : checked_add(n, align - rem);
}

} // namespace

// With a 4-byte, 4-aligned 'i', "@b2i" takes 1 byte, is rounded up to 4 and adds 8: size 12, three
// values.
void shared_modules_struct_layout(const char *fmt, struct_layout_t *layout) {
    char mode = struct_mode(&fmt);
    size_t size = 0;
    size_t n_values = 0;
    struct_field_t field;
    while (struct_next_field(&fmt, &field)) {
        if (mode == '=') {
            ql_raise_ValueError(QL_ERROR_TEXT("bad typecode")); // no field, not even 's', under '='
        }
        // The count is a length here, so "5s" adds five bytes but one value, and "0s" still takes
        // a value. No alignment applies.
        if (field.code == 's') {
            size = checked_add(size, field.count);
            n_values++;
            continue;
        }
        size_t align;
        // Looked up before the zero-count test, so the code is checked even when the field is not
        // repeated.
        size_t field_size = ql_binary_get_size(mode, field.code, &align);
        if (field.count == 0) {
            continue;
        }
        // Native fields are as large as their alignment, so once the first
        // repetition is aligned the others are too.
        size = checked_add(round_up(size, align), checked_mul(field_size, field.count));
        if (field.code != 'x') {
            n_values += field.count;
        }
    }
    layout->size = size;
    layout->n_values = n_values;
}

void shared_modules_struct_pack_into(const char *fmt, byte *p, size_t n_values, const ql_obj_t *values) {
    const byte *base = p;
    char mode = struct_mode(&fmt);
    size_t used = 0;
    size_t wanted = 0;
    struct_field_t field;
    while (struct_next_field(&fmt, &field)) {
        if (field.code == 's') {
            wanted++;
            if (used < n_values) {
                ql_buffer_info_t info;
                ql_get_buffer_raise(values[used++], &info, QL_BUFFER_READ);
                // Longer data is cut to the field and shorter data is padded with zeros: for "5s",
                // three bytes are copied and two cleared.
                size_t n = info.len < field.count ? info.len : field.count;
                memcpy(p, info.buf, n);
                memset(p + n, 0, field.count - n);
            }
            p += field.count;
            continue;
        }
        for (size_t i = 0; i < field.count; ++i) {
            if (field.code == 'x') {
                ql_binary_set_val(mode, 'x', QL_OBJ_VOID, base, &p);
                continue;
            }
            wanted++;
            if (used < n_values) {
                ql_binary_set_val(mode, field.code, values[used++], base, &p);
            } else {
                // No value: the field keeps its bytes, but the walk still
                // moves past it (aligned).
                const byte *skipped = p;
                // Decoded only to advance the pointer by the codec's own rules; the value is
                // dropped.
                ql_binary_get_val(mode, field.code, base, &skipped);
                p = const_cast<byte *>(skipped);
            }
        }
    }
    // Checked after the walk, so a wrong number of values raises with the record already written.
    ql_arg_validate_length(n_values, wanted, QL_QSTR_values);
}

ql_obj_t shared_modules_struct_unpack(const char *fmt, const byte *p) {
    struct_layout_t layout;
    // Moves only its own copy of fmt, so struct_mode below still starts at the order character.
    shared_modules_struct_layout(fmt, &layout);
    ql_obj_t result = ql_obj_new_tuple(layout.n_values, nullptr);
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(result, &len, &items);
    const byte *base = p;
    char mode = struct_mode(&fmt);
    size_t n = 0;
    struct_field_t field;
    while (struct_next_field(&fmt, &field)) {
        if (field.code == 's') {
            items[n++] = ql_obj_new_bytes(p, field.count);
            p += field.count;
            continue;
        }
        for (size_t i = 0; i < field.count; ++i) {
            // Pad bytes are read too, since the read is what moves p past them, but they fill no
            // tuple slot.
            ql_obj_t value = ql_binary_get_val(mode, field.code, base, &p);
            if (field.code != 'x') {
                items[n++] = value;
            }
        }
    }
    return result;
}
