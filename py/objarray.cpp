// array.array, bytearray and memoryview: construction, growth, the
// operators, subscription, iteration, printing and the buffer protocol.
#include "py/objarray.h"

#include <cstring>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objstr_methods.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/sequence.h"

namespace {

// Elements stay on whole-element boundaries of the storage; growth by
// append is by this many elements at a time.
constexpr size_t APPEND_GROWTH = 8;

// Storage of no elements may be null, which the C library's copies do not
// accept even for zero bytes.
void bytes_move(void *dest, const void *src, size_t n) {
    if (n) {
        memmove(dest, src, n);
    }
}

// An empty range may come with null storage, so the length is tested before memset sees the
// pointer.
void bytes_zero(void *dest, size_t n) {
    if (n) {
        memset(dest, 0, n);
    }
}

// The cast is unchecked, so the caller must already know that o is an array, bytearray or
// memoryview.
ql_obj_array_t *array_record(ql_obj_t o) {
    return (ql_obj_array_t *)QL_OBJ_TO_PTR(o);
}

// A view keeps its writable flag in the same byte as its type code. The flag has to be masked off
// before the code is used to look up a size or to read or store an element.
char element_code(const ql_obj_array_t *o) {
    return (char)(o->typecode & ~QL_ARRAY_VIEW_WRITABLE);
}

size_t element_size(const ql_obj_array_t *o) {
    return ql_binary_get_size('@', element_code(o), nullptr);
}

bool is_view(const ql_obj_array_t *o) {
    return o->base.type == &ql_type_memoryview;
}

// The collector keeps a heap block alive only for a pointer to its start.
// A view of memory inside a block (an object's inline buffer, say) points
// at the block's start instead, with the distance as its offset, when that
// is a whole number of elements that fits the field; otherwise the owner
// of the memory must keep it alive.
void anchor_view(ql_obj_array_t *o) {
    // A null start or one equal to items leaves nothing to re-point, and the view keeps offset 0.
    byte *start = (byte *)gc_alloc_start(o->items);
    if (start == nullptr || start == o->items) {
        return;
    }
    // With items 24 bytes into its block and 4-byte elements, the view ends up with items at the
    // block's start and free = 6, which first_element turns back into the same address.
    size_t offset = (size_t)((byte *)o->items - start);
    size_t size = element_size(o);
    // The zero test comes first because the remainder and the division both need a nonzero size.
    // On this return items and free are left exactly as the caller set them.
    if (size == 0 || offset % size != 0 || offset / size > QL_ARRAY_FREE_MAX) {
        return;
    }
    // From here on items alone is no longer the first element of the view. Readers must add free,
    // as first_element, array_subscr and array_getiter do.
    o->items = start;
    o->free = offset / size;
}

// What an array with no storage shows as its buffer: buffer users may
// pass the pointer to the C library even for no bytes.
byte no_elements[1];

// The first element in view (the offset applies to views only).
byte *first_element(const ql_obj_array_t *o) {
    // Null storage is answered before any offset is added. An array of no elements therefore still
    // gives a non-null pointer, which goes with a length of zero.
    if (!o->items) {
        return no_elements;
    }
    // For a view, free is the distance in elements from items to the window. For the other types
    // it counts spare elements after len and must not shift the start.
    return (byte *)o->items + (is_view(o) ? o->free * element_size(o) : 0);
}

// The size of an array element of code; pad and half-float codes belong to
// packed structures only.
size_t array_code_size(char code) {
    if (code == 'x' || code == 'e') {
        ql_raise_ValueError(QL_ERROR_TEXT("bad typecode"));
    }
    return ql_binary_get_size('@', code, nullptr);
}

// Allocates the object and room for exactly n elements, with no spare. The elements are not set
// here, so each caller must fill them or cut len back before the array is handed out. The size is
// worked out first, so a refused code raises before anything is allocated.
ql_obj_array_t *array_new(const ql_obj_type_t *type, char code, size_t n) {
    size_t size = array_code_size(code);
    ql_obj_array_t *o = m_new_obj(ql_obj_array_t);
    o->base.type = type;
    o->typecode = (uint8_t)code;
    o->free = 0;
    o->len = n;
    o->items = m_new_without_collect(byte, m_array_bytes(n, size));
    return o;
}

// Makes room for `extra` more elements.  Storage that is not on the heap
// (a byte array made by reference) is copied into a new heap block.
void array_reserve(ql_obj_array_t *o, size_t extra, size_t spare) {
    size_t size = element_size(o);
    // The room is counted from len, so any earlier spare is absorbed rather than added to. With
    // len 5, free 2 and extra 4 the storage is resized for 9 elements and free becomes 4.
    size_t bytes = m_array_bytes(o->len + extra + spare, size);
    // Memory outside the heap cannot be resized, so it is copied, and later writes no longer reach
    // the original buffer. Null items takes the other branch, where the resize starts from
    // nothing.
    if (o->items && !gc_ptr_on_heap(o->items)) {
        byte *items = m_new_without_collect(byte, bytes);
        bytes_move(items, o->items, o->len * size);
        o->items = items;
    } else {
        o->items = m_renew(byte, (byte *)o->items, bytes);
    }
    o->free = extra + spare;
}

// A one-character type code from a str argument.
char code_arg(ql_obj_t arg) {
    size_t len;
    const byte *code = ql_obj_str_get_data(arg, &len);
    // The length is in bytes, so a single character that takes several bytes in UTF-8 is refused
    // as well.
    if (len != 1) {
        ql_raise_ValueError(QL_ERROR_TEXT("bad typecode"));
    }
    return (char)code[0];
}

// Appends the bytes of a buffer as whole elements.
void array_extend_from_buffer(ql_obj_t self, ql_obj_t arg, const ql_buffer_info_t *info) {
    ql_obj_array_t *o = array_record(self);
    size_t size = element_size(o);
    // Bytes left over after the last whole element are dropped: 5 bytes appended to an array of
    // 2-byte elements add 2 elements.
    size_t n = info->len / size;
    const void *src = info->buf;
    // When the spare is large enough nothing moves and src stays valid. Otherwise exactly n
    // elements are added with no spare, so free is back to 0 at the end.
    if (o->free < n) {
        array_reserve(o, n, 0);
        if (arg == self) {
            // The source moved with the storage.
            src = o->items;
        }
    }
    // For an array extended by itself, n was taken from the old length, so the copy reads the old
    // elements and writes just past them.
    bytes_move((byte *)o->items + o->len * size, src, n * size);
    o->len += n;
    o->free -= n;
}

// Builds from raw bytes or item by item. A bytearray copies the bytes of any initializer that
// offers a buffer, while an array does so for bytes and bytearray alone. An array made from
// another array goes through the iterator, so values are converted to the new code instead of
// their bytes being reinterpreted.
ql_obj_t array_construct(const ql_obj_type_t *type, char code, ql_obj_t initializer) {
    ql_buffer_info_t info;
    bool copy_bytes = code == QL_BYTEARRAY_TYPECODE || ql_obj_is_type(initializer, &ql_type_bytes) ||
                      ql_obj_is_type(initializer, &ql_type_bytearray);
    if (copy_bytes && ql_get_buffer(initializer, &info, QL_BUFFER_READ)) {
        size_t size = array_code_size(code);
        // Unlike extend, construction refuses a partial element: 5 bytes for a 2-byte code raise
        // ValueError.
        if (info.len % size) {
            ql_raise_ValueError(QL_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        ql_obj_array_t *o = array_new(type, code, info.len / size);
        bytes_move(o->items, info.buf, info.len);
        return QL_OBJ_FROM_PTR(o);
    }
    // The length is a hint for the first allocation. An initializer that has none starts at 0 and
    // grows by append.
    ql_obj_t len_in = ql_obj_len_maybe(initializer);
    ql_obj_array_t *o = array_new(type, code, len_in == QL_OBJ_VOID ? 0 : (size_t)ql_obj_small_int_value(len_in));
    ql_obj_t self = QL_OBJ_FROM_PTR(o);
    ql_obj_t iterable = ql_getiter(initializer, nullptr);
    ql_obj_t item;
    size_t i = 0;
    // Kept apart from o->len because append raises o->len while i stays at known_len. Testing
    // against o->len would send later items back to overwrite earlier slots.
    size_t known_len = o->len;
    while ((item = ql_iternext(iterable)) != QL_OBJ_EXHAUSTED) {
        // With a promised length of 3 and 5 items, the first three are stored directly and the
        // other two go through append, which grows the storage.
        if (i < known_len) {
            ql_binary_set_val_array(code, o->items, i++, item);
        } else {
            ql_obj_array_append(self, item);
        }
    }
    // If 5 items were promised and 3 came, len becomes 3 and free 2, so the unset slots count as
    // spare and are not readable as elements.
    if (i < known_len) {
        // The iterator gave fewer items than its length promised.
        o->free = known_len - i;
        o->len = i;
    }
    return self;
}

ql_obj_t array_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 2, false));
    char code = code_arg(args[0]);
    if (n_args == 1) {
        return QL_OBJ_FROM_PTR(array_new(type, code, 0));
    }
    // Called for its check alone, so that a refused type code raises before the initializer's
    // length or iterator is asked for.
    array_code_size(code);
    return array_construct(type, code, args[1]);
}

ql_obj_t bytearray_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 3, false));
    if (n_args == 0) {
        return ql_obj_new_bytearray_of_zeros(0);
    }
    // An integer is a count of zero bytes, not a value to store, so it has to be caught before the
    // general path tries to read it as a buffer or iterate it.
    if (ql_obj_is_small_int(args[0]) || ql_obj_is_type(args[0], &ql_type_int)) {
        if (n_args > 1) {
            ql_raise_TypeError(QL_ERROR_TEXT("wrong number of arguments"));
        }
        ql_int_t n = ql_obj_get_int(args[0]);
        if (n < 0) {
            ql_raise_ValueError(QL_ERROR_TEXT("negative count"));
        }
        return ql_obj_new_bytearray_of_zeros((size_t)n);
    }
    // A str is handled apart from other buffers so that leaving out the encoding is an error
    // instead of a silent copy.
    if (ql_obj_is_str(args[0])) {
        if (n_args == 1) {
            ql_raise_TypeError(QL_ERROR_TEXT("string argument without an encoding"));
        }
        // Text is stored as UTF-8 whatever the encoding named.
        size_t len;
        const byte *data = ql_obj_str_get_data(args[0], &len);
        return ql_obj_new_bytearray(len, data);
    }
    return array_construct(type, QL_BYTEARRAY_TYPECODE, args[0]);
}

ql_obj_t memoryview_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[0], &info, QL_BUFFER_READ);
    // The length in bytes becomes a count of elements of the source's own type code. The zero test
    // guards the division.
    size_t size = ql_binary_get_size('@', (char)info.typecode, nullptr);
    size_t len = size ? info.len / size : 0;
    ql_obj_array_t *view = array_record(ql_obj_new_memoryview((char)info.typecode, len, info.buf));
    if (ql_obj_is_type(args[0], &ql_type_memoryview)) {
        // Same window, and the items pointer stays at the block's start.
        const ql_obj_array_t *other = array_record(args[0]);
        view->free = other->free;
        view->items = other->items;
    }
    // Asking again for write access finds out whether the source allows it. A refusal is not an
    // error: the view stays read-only, and so does a view made from a read-only view.
    if (ql_get_buffer(args[0], &info, QL_BUFFER_WRITE)) {
        view->typecode |= QL_ARRAY_VIEW_WRITABLE;
    }
    return QL_OBJ_FROM_PTR(view);
}

// ---- printing and the buffer protocol -------------------------------------------------------

void array_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_array_t *o = array_record(self);
    if (element_code(o) == QL_BYTEARRAY_TYPECODE) {
        ql_print_str(print, "bytearray(b");
        ql_str_print_quoted(print, first_element(o), o->len, true);
        ql_print_str(print, ")");
        return;
    }
    ql_printf(print, "array('%c'", element_code(o));
    if (o->len) {
        ql_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i) {
                ql_print_str(print, ", ");
            }
            // Reading from items with no offset is right here because memoryview does not name
            // this function in its type, so free is a spare count.
            ql_obj_print_helper(print, ql_binary_get_val_array(element_code(o), o->items, i), PRINT_REPR);
        }
        ql_print_str(print, "]");
    }
    ql_print_str(print, ")");
}

// Returns 0 on success and 1 for a refusal, which happens when write access is asked of a
// read-only view. The length is given in bytes and the type code without the writable flag.
int array_get_buffer(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t flags) {
    ql_obj_array_t *o = array_record(self);
    if ((flags & QL_BUFFER_WRITE) && is_view(o) && !(o->typecode & QL_ARRAY_VIEW_WRITABLE)) {
        return 1;
    }
    info->buf = first_element(o);
    info->len = o->len * element_size(o);
    info->typecode = element_code(o);
    return 0;
}

// ---- operators ------------------------------------------------------------------------------

ql_obj_t array_unary_op(ql_unary_op_t op, ql_obj_t self) {
    ql_obj_array_t *o = array_record(self);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(o->len != 0);
        case QL_UNARY_OP_LEN:
            return ql_obj_new_small_int((ql_int_t)o->len);
        default:
            return QL_OBJ_VOID;
    }
}

// The code for comparison: the byte-array code compares as 'b', and an
// upper-case code as its lower case; *is_unsigned says which it was.
char comparison_code(int code, bool *is_unsigned) {
    if (code == QL_BYTEARRAY_TYPECODE) {
        *is_unsigned = true;
        return 'b';
    }
    *is_unsigned = code >= 'A' && code <= 'Z';
    return *is_unsigned ? (char)(code - 'A' + 'a') : (char)code;
}

// Element-by-element comparison of unsigned values of `size` bytes, so
// that multi-byte elements order by value rather than by their
// little-endian bytes.
bool compare_unsigned(ql_binary_op_t op, size_t size, const ql_buffer_info_t *a, const ql_buffer_info_t *b) {
    // For single bytes the order of bytes is the order of values, so the plain byte comparison
    // does.
    if (size == 1) {
        return ql_seq_cmp_bytes(op, (const byte *)a->buf, a->len, (const byte *)b->buf, b->len);
    }
    size_t na = a->len / size, nb = b->len / size;
    // The first differing pair decides, and there the strict and the or-equal forms agree. As
    // 2-byte values 256 is stored as 00 01 and 1 as 01 00, so comparing bytes would wrongly put
    // 256 first.
    for (size_t i = 0; i < na && i < nb; i++) {
        uint64_t x = (uint64_t)ql_binary_get_int(size, false, false, (const byte *)a->buf + i * size);
        uint64_t y = (uint64_t)ql_binary_get_int(size, false, false, (const byte *)b->buf + i * size);
        if (x != y) {
            return op == QL_BINARY_OP_LESS || op == QL_BINARY_OP_LESS_EQUAL ? x < y : x > y;
        }
    }
    // All shared elements were equal, so the shorter sequence is the smaller. Equality is answered
    // by array_compare and does not come here, which leaves MORE_EQUAL for the default.
    switch (op) {
        case QL_BINARY_OP_LESS:
            return na < nb;
        case QL_BINARY_OP_LESS_EQUAL:
            return na <= nb;
        case QL_BINARY_OP_MORE:
            return na > nb;
        default:
            return na >= nb;
    }
}

ql_obj_t array_compare(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_buffer_info_t lhs_info, rhs_info;
    // An operand without a buffer makes the result False for the ordering operators too, not just
    // for equality.
    if (!ql_get_buffer(rhs, &rhs_info, QL_BUFFER_READ)) {
        return QL_CONST_FALSE;
    }
    array_get_buffer(lhs, &lhs_info, QL_BUFFER_READ);
    bool lhs_unsigned, rhs_unsigned;
    char lhs_code = comparison_code(lhs_info.typecode, &lhs_unsigned);
    char rhs_code = comparison_code(rhs_info.typecode, &rhs_unsigned);
    // Codes that differ after folding are refused, and so are floats, whose bytes do not follow
    // their values. Ordering also raises when both sides are signed, since compare_unsigned reads
    // each element as unsigned.
    if (lhs_code != rhs_code || lhs_code == 'f' || lhs_code == 'd' ||
        (op != QL_BINARY_OP_EQUAL && !lhs_unsigned && !rhs_unsigned)) {
        ql_raise_NotImplementedError(nullptr);
    }
    // Comparing bytes is enough for integers. The length test in front keeps memcmp within both
    // buffers, and the zero test keeps it away from a null pointer.
    if (op == QL_BINARY_OP_EQUAL) {
        return ql_obj_new_bool(lhs_info.len == rhs_info.len &&
                               (lhs_info.len == 0 || !memcmp(lhs_info.buf, rhs_info.buf, lhs_info.len)));
    }
    return ql_obj_new_bool(compare_unsigned(op, ql_binary_get_size('@', lhs_code, nullptr), &lhs_info, &rhs_info));
}

ql_obj_t array_contains(ql_obj_t lhs, ql_obj_t rhs) {
    // Looking for a number raises instead of answering False. The search below is for a run of
    // bytes, and just in a bytearray.
    if (ql_obj_is_small_int(rhs) || ql_obj_is_type(rhs, &ql_type_int) || ql_obj_is_float(rhs)) {
        ql_raise_NotImplementedError(nullptr);
    }
    ql_buffer_info_t lhs_info, rhs_info;
    if (!ql_obj_is_type(lhs, &ql_type_bytearray) || !ql_get_buffer(rhs, &rhs_info, QL_BUFFER_READ)) {
        return QL_CONST_FALSE;
    }
    array_get_buffer(lhs, &lhs_info, QL_BUFFER_READ);
    return ql_obj_new_bool(ql_str_find_bytes((const byte *)lhs_info.buf, lhs_info.len, (const byte *)rhs_info.buf,
                                             rhs_info.len, 1) != nullptr);
}

ql_obj_t array_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_array_t *o = array_record(lhs);
    switch (op) {
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs, rhs);
        case QL_BINARY_OP_CONTAINS:
            return array_contains(lhs, rhs);
        default:
            break;
    }
    // Comparison and containment above accept views. Adding and multiplying are refused, since a
    // view does not own its storage and its free field is an offset, not spare room.
    if (is_view(o)) {
        return QL_OBJ_VOID;
    }
    switch (op) {
        case QL_BINARY_OP_INPLACE_ADD:
            ql_obj_array_extend(lhs, rhs);
            return lhs;
        // The result takes the type and code of the left side. The right side's bytes are
        // reinterpreted as that element type, and a partial element at the end is dropped.
        case QL_BINARY_OP_ADD: {
            ql_buffer_info_t rhs_info;
            ql_get_buffer_raise(rhs, &rhs_info, QL_BUFFER_READ);
            size_t size = element_size(o);
            size_t n = rhs_info.len / size;
            ql_obj_array_t *sum = array_new(o->base.type, element_code(o), o->len + n);
            bytes_move(sum->items, o->items, o->len * size);
            bytes_move((byte *)sum->items + o->len * size, rhs_info.buf, n * size);
            return QL_OBJ_FROM_PTR(sum);
        }
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY: {
            ql_int_t times;
            if (!ql_obj_get_int_maybe(rhs, &times)) {
                return QL_OBJ_VOID;
            }
            size_t size = element_size(o);
            size_t len = o->len;
            size_t new_len = ql_seq_multiply_len(len, times);
            if (op == QL_BINARY_OP_MULTIPLY) {
                ql_obj_array_t *product = array_new(o->base.type, element_code(o), new_len);
                // A nonzero new_len means len is nonzero too, so this test also guards the
                // division that recovers the repeat count.
                if (new_len) {
                    ql_seq_multiply(o->items, size, len, new_len / len, product->items);
                }
                return QL_OBJ_FROM_PTR(product);
            }
            // The original len elements are copied to each later multiple of len. With len 2 and
            // new_len 6, done takes the values 2 and 4. An empty array has new_len 0 and skips the
            // loop, which could not advance by 0.
            if (new_len > len) {
                array_reserve(o, new_len - len, 0);
                for (size_t done = len; done < new_len; done += len) {
                    bytes_move((byte *)o->items + done * size, o->items, len * size);
                }
            }
            // After growth the reserved room is all in use. When the length shrinks, the room
            // behind it is not recorded as spare, and the next growth resizes the storage.
            o->len = new_len;
            o->free = 0;
            return lhs;
        }
        default:
            return QL_OBJ_VOID;
    }
}

// ---- subscription ---------------------------------------------------------------------------

QL_NORETURN void raise_incompatible() {
    ql_raise_ValueError(QL_ERROR_TEXT("lhs and rhs should be compatible"));
}

// Replaces elements [start, stop) with the bytes of value.
void array_store_slice(ql_obj_array_t *o, const ql_bound_slice_t *bound, ql_obj_t value) {
    size_t size = element_size(o);
    ql_buffer_info_t src;
    // Only the element sizes have to agree, not the type codes, because the bytes are copied
    // without conversion.
    if (ql_obj_is_type(value, &ql_type_array) || ql_obj_is_type(value, &ql_type_bytearray) ||
        ql_obj_is_type(value, &ql_type_memoryview)) {
        if (element_size(array_record(value)) != size) {
            raise_incompatible();
        }
    } else if (ql_obj_is_type(value, &ql_type_bytes)) {
        if (size != 1) {
            raise_incompatible();
        }
    } else {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("array/bytes required on right side"));
    }
    ql_get_buffer_raise(value, &src, QL_BUFFER_READ);
    size_t start = (size_t)bound->start;
    // The caller has already raised stop to at least start, so this unsigned subtraction cannot
    // wrap.
    size_t old_n = (size_t)bound->stop - start;
    size_t new_n = src.len / size;
    if (is_view(o)) {
        // A view cannot grow or shrink the storage it looks at, so a replacement of another length
        // is refused together with any write to a read-only view.
        if (!(o->typecode & QL_ARRAY_VIEW_WRITABLE) || new_n != old_n) {
            raise_incompatible();
        }
        bytes_move(first_element(o) + start * size, src.buf, src.len);
        return;
    }
    const void *src_buf = src.buf;
    if (new_n > old_n && o->free < new_n - old_n) {
        // Whether the source lies in this storage, and how far in, must be noted before the
        // storage may move. Afterwards the old address says nothing about the new block.
        bool from_self = src_buf >= o->items && (const byte *)src_buf < (const byte *)o->items + o->len * size;
        size_t src_offset = (size_t)((const byte *)src_buf - (const byte *)o->items);
        array_reserve(o, new_n - old_n, 0);
        if (from_self) {
            src_buf = (const byte *)o->items + src_offset;
        }
    }
    byte *items = (byte *)o->items;
    // Elements after the replaced range. With len 6 and the range [1, 3) the tail is 3 elements.
    size_t tail = o->len - start - old_n;
    if (new_n > old_n) {
        // Open the gap first; a source inside the tail moves with it.
        const byte *tail_start = items + (start + old_n) * size;
        if ((const byte *)src_buf >= tail_start && (const byte *)src_buf < tail_start + tail * size) {
            src_buf = (const byte *)src_buf + (new_n - old_n) * size;
        }
        bytes_move(items + (start + new_n) * size, tail_start, tail * size);
        bytes_move(items + start * size, src_buf, new_n * size);
    } else {
        // The replacement fits inside the old range, so writing it first leaves the tail
        // untouched, and a source in the tail is read before the tail moves down. The slots freed
        // at the end are then cleared.
        bytes_move(items + start * size, src_buf, new_n * size);
        bytes_move(items + (start + new_n) * size, items + (start + old_n) * size, tail * size);
        bytes_zero(items + (o->len - old_n + new_n) * size, (old_n - new_n) * size);
    }
    // The sum of len and free stays the same. Replacing 3 elements by 1 in an array with len 5 and
    // free 0 gives len 3 and free 2.
    o->free = o->free + old_n - new_n;
    o->len = o->len + new_n - old_n;
}

// One entry point serves three requests, told apart by value: QL_OBJ_VOID deletes, QL_OBJ_SIGNAL
// loads, and anything else is stored.
ql_obj_t array_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    if (value == QL_OBJ_VOID) {
        return QL_OBJ_VOID; // deleting items is unsupported
    }
    ql_obj_array_t *o = array_record(self);
    char code = element_code(o);
    if (ql_obj_is_slice(index)) {
        ql_bound_slice_t bound;
        if (!ql_seq_get_fast_slice_indexes(o->len, index, &bound)) {
            ql_raise_NotImplementedError(QL_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // A slice such as [4:2] is treated as empty at 4. Without this the unsigned lengths below
        // would be huge.
        if (bound.stop < bound.start) {
            bound.stop = bound.start;
        }
        if (value != QL_OBJ_SIGNAL) {
            array_store_slice(o, &bound, value);
            return QL_CONST_NONE;
        }
        size_t n = (size_t)(bound.stop - bound.start);
        if (is_view(o)) {
            // Offsets add up: slicing [3:] from a view that starts at element 2 gives offset 5 in
            // the same storage. The limit is checked because the sum must fit the free field.
            size_t offset = o->free + (size_t)bound.start;
            if (offset > QL_ARRAY_FREE_MAX) {
                ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("memoryview offset too large"));
            }
            // The new view shares the storage and, through the struct copy, the type code with its
            // writable flag. Slicing the other types copies the elements instead.
            ql_obj_array_t *view = m_new_obj(ql_obj_array_t);
            *view = *o;
            view->free = offset;
            view->len = n;
            return QL_OBJ_FROM_PTR(view);
        }
        size_t size = element_size(o);
        ql_obj_array_t *copy = array_new(o->base.type, code, n);
        bytes_move(copy->items, (byte *)o->items + (size_t)bound.start * size, n * size);
        return QL_OBJ_FROM_PTR(copy);
    }
    // The index is checked against the visible length first and only then shifted by the view's
    // offset, so it cannot reach storage outside the window.
    size_t i = ql_get_index(o->base.type, o->len, index, false) + (is_view(o) ? o->free : 0);
    if (value == QL_OBJ_SIGNAL) {
        return ql_binary_get_val_array(code, o->items, i);
    }
    if (is_view(o) && !(o->typecode & QL_ARRAY_VIEW_WRITABLE)) {
        return QL_OBJ_VOID;
    }
    ql_binary_set_val_array(code, o->items, i, value);
    return QL_CONST_NONE;
}

// ---- iteration ------------------------------------------------------------------------------

struct array_iter_t {
    ql_obj_base_t base;
    ql_obj_t array;
    size_t next; // element index within items
    size_t end;
};
// Callers may supply the memory for the iterator, so the record has to fit in the buffer type they
// use.
static_assert(sizeof(array_iter_t) <= sizeof(ql_obj_iter_buf_t));

ql_obj_t array_iternext(ql_obj_t self);

QL_DEFINE_CONST_OBJ_TYPE(array_iterator_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, array_iternext);

// Except for views, the end is the current length, so elements appended during the iteration are
// visited too. A view uses the end worked out when iteration began.
ql_obj_t array_iternext(ql_obj_t self) {
    array_iter_t *it = (array_iter_t *)QL_OBJ_TO_PTR(self);
    const ql_obj_array_t *o = array_record(it->array);
    // A bytearray may shrink while it is iterated.
    size_t end = is_view(o) ? it->end : o->len;
    if (it->next >= end) {
        return QL_OBJ_EXHAUSTED;
    }
    return ql_binary_get_val_array(element_code(o), o->items, it->next++);
}

ql_obj_t array_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    array_iter_t *it = iter_buf ? (array_iter_t *)iter_buf : m_new_obj(array_iter_t);
    const ql_obj_array_t *o = array_record(self);
    it->base.type = &array_iterator_type;
    it->array = self;
    // For a view both next and end count from items, not from the window. Offset 2 and length 3
    // give next 2 and end 5.
    it->next = is_view(o) ? o->free : 0;
    it->end = it->next + o->len;
    return QL_OBJ_FROM_PTR(it);
}

// ---- methods --------------------------------------------------------------------------------

ql_obj_t memoryview_cast(ql_obj_t self, ql_obj_t code_in) {
    const ql_obj_array_t *o = array_record(self);
    char code = code_arg(code_in);
    size_t new_size = array_code_size(code);
    size_t old_size = element_size(o);
    size_t bytes = o->len * old_size;
    if (bytes % new_size) {
        ql_raise_TypeError(QL_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The view's start must stay exactly where it was, as a whole number of
    // new elements from the start of the storage that fits the offset field.
    size_t offset_bytes = o->free * old_size;
    if (offset_bytes % new_size) {
        ql_raise_TypeError(QL_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    if (offset_bytes / new_size > QL_ARRAY_FREE_MAX) {
        ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("memoryview offset too large"));
    }
    ql_obj_array_t *view = m_new_obj(ql_obj_array_t);
    *view = *o;
    // The writable flag is carried over, so a cast does not turn a read-only view into a writable
    // one.
    view->typecode = (uint8_t)(code | (o->typecode & QL_ARRAY_VIEW_WRITABLE));
    view->free = offset_bytes / new_size;
    view->len = bytes / new_size;
    return QL_OBJ_FROM_PTR(view);
}
QL_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

QL_DEFINE_CONST_FUN_OBJ_2(array_append_obj, ql_obj_array_append);
QL_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, ql_obj_array_extend);

const ql_rom_map_elem_t array_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_append), QL_OBJ_FROM_PTR(&array_append_obj)},
    {ql_obj_new_qstr(QL_QSTR_extend), QL_OBJ_FROM_PTR(&array_extend_obj)},
};
QL_DEFINE_CONST_DICT(array_locals_dict, array_locals_dict_table);

// Append and extend are left out because a view cannot grow the storage it looks at.
const ql_rom_map_elem_t memoryview_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_cast), QL_OBJ_FROM_PTR(&memoryview_cast_obj)},
};
QL_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

// bytearray and memoryview share the byte-string methods of bytes (which
// read any buffer as self): all but encode for bytearray, hex for a view.
// Anything else goes on to the type's own methods.
void array_shared_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    bool shared = ql_obj_is_type(self, &ql_type_bytearray) ? attr != QL_QSTR_encode : attr == QL_QSTR_hex;
    // A void dest[0] marks a load. Stores and deletes skip the lookup and go straight on.
    if (dest[0] == QL_OBJ_VOID && shared) {
        ql_map_elem_t *elem = ql_map_lookup(const_cast<ql_map_t *>(&ql_bytes_locals_dict.map),
                                            ql_obj_new_qstr(attr), QL_MAP_LOOKUP);
        if (elem) {
            // Binds the function found in the bytes table to self, so the call receives the
            // bytearray or view as its first argument.
            ql_convert_member_lookup(self, ql_obj_get_type(self), elem->value, dest);
            return;
        }
    }
    // Tells the caller to carry on with the type's own locals dictionary, which is how append,
    // extend and cast are found.
    dest[1] = QL_OBJ_SIGNAL;
}

} // namespace

// ---- construction from C --------------------------------------------------------------------

ql_obj_t ql_obj_new_bytearray(size_t n, const void *items) {
    ql_obj_array_t *o = array_new(&ql_type_bytearray, QL_BYTEARRAY_TYPECODE, n);
    bytes_move(o->items, items, n);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_bytearray_of_zeros(size_t n) {
    ql_obj_array_t *o = array_new(&ql_type_bytearray, QL_BYTEARRAY_TYPECODE, n);
    bytes_zero(o->items, n);
    return QL_OBJ_FROM_PTR(o);
}

// Wraps the caller's memory without copying it, so the memory must outlive the object or its first
// growth. With free at 0 any growth goes through array_reserve, which copies memory that is not on
// the heap.
ql_obj_t ql_obj_new_bytearray_by_ref(size_t n, void *items) {
    ql_obj_array_t *o = m_new_obj(ql_obj_array_t);
    o->base.type = &ql_type_bytearray;
    o->typecode = QL_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_memoryview(char code, size_t n, void *items) {
    ql_obj_array_t *o = m_new_obj(ql_obj_array_t);
    o->base.type = &ql_type_memoryview;
    o->typecode = (uint8_t)code;
    o->free = 0;
    o->len = n;
    o->items = items;
    // Must come after the other fields are set: it reads the type code and items, and may rewrite
    // items and free.
    anchor_view(o);
    return QL_OBJ_FROM_PTR(o);
}

// ---- append and extend ------------------------------------------------------------------------

ql_obj_t ql_obj_array_append(ql_obj_t self, ql_obj_t arg) {
    ql_obj_array_t *o = array_record(self);
    size_t size = element_size(o);
    // With no spare left, room for 8 elements is made: one for arg and 7 cleared ones behind it.
    // After the append free is 7, so the next 7 appends need no allocation.
    if (o->free == 0) {
        array_reserve(o, 1, APPEND_GROWTH - 1);
        bytes_zero((byte *)o->items + (o->len + 1) * size, (APPEND_GROWTH - 1) * size);
    }
    // The value is stored before the counts change, so if storing it raises, len and free still
    // describe the array correctly.
    ql_binary_set_val_array(element_code(o), o->items, o->len, arg);
    o->len++;
    o->free--;
    return QL_CONST_NONE;
}

ql_obj_t ql_obj_array_extend(ql_obj_t self, ql_obj_t arg) {
    ql_buffer_info_t info;
    // A buffer is taken as raw bytes, not as values, so extending a 2-byte array with 4 bytes adds
    // 2 elements. Other iterables are appended item by item, and those appended before an error
    // stay in the array.
    if (ql_get_buffer(arg, &info, QL_BUFFER_READ)) {
        array_extend_from_buffer(self, arg, &info);
        return QL_CONST_NONE;
    }
    ql_obj_t iterable = ql_getiter(arg, nullptr);
    ql_obj_t item;
    while ((item = ql_iternext(iterable)) != QL_OBJ_EXHAUSTED) {
        ql_obj_array_append(self, item);
    }
    return QL_CONST_NONE;
}

// ---- the types ------------------------------------------------------------------------------

QL_DEFINE_CONST_OBJ_TYPE(ql_type_array, QL_QSTR_array, QL_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr,
                         iter, array_getiter, buffer, array_get_buffer, locals_dict, &array_locals_dict);

// Shares its functions with array but adds the attribute handler, which tries the methods of bytes
// before the table of append and extend.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytearray, QL_QSTR_bytearray, QL_TYPE_FLAG_EQ_OTHER_TYPES, make_new,
                         bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, attr, array_shared_attr, subscr, array_subscr, iter, array_getiter, buffer,
                         array_get_buffer, locals_dict, &array_locals_dict);

// Uses the same functions as the owning types, which tell a view apart by is_view. No print
// function is named, as array_print does not apply a view's offset to its elements.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_memoryview, QL_QSTR_memoryview, QL_TYPE_FLAG_EQ_OTHER_TYPES, make_new,
                         memoryview_make_new, unary_op, array_unary_op, binary_op, array_binary_op, attr,
                         array_shared_attr, subscr, array_subscr, iter, array_getiter, buffer, array_get_buffer,
                         locals_dict, &memoryview_locals_dict);
