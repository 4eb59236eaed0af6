// str and bytes records: construction, access, printing, operators,
// indexing and iteration.  The methods are in objstr_methods.cpp and
// objstr_split.cpp, the formatting in objstr_format.cpp.
#include "py/objstr.h"

#include <string.h>

#include "py/map.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/sequence.h"
#include "py/unicode.h"

// Implements the str and bytes types on one immutable record of length, data and hash. A str can
// also be an interned qstr without a record, so code reaches the text through ql_obj_str_get_data
// instead of casting. New text is first looked up among the interned strings and gets a record
// only if it is not there, and empty bytes normally come out as this one constant. Records may
// share their data, which is why nothing writes to it after construction. Both types use the same
// slot functions, which ask ql_obj_is_str where text and bytes differ.
const ql_obj_str_t ql_const_empty_bytes_obj = {{&ql_type_bytes}, 0, 0, (const byte *)""};

// ---- construction ----------------------------------------------------------------

// A record around data (len bytes plus a NUL the caller has written) whose
// hash is known.
static ql_obj_t str_wrap_hashed(const ql_obj_type_t *type, const byte *data, size_t len, qstr_hash_t hash) {
    ql_obj_str_t *o = m_new_obj(ql_obj_str_t);
    o->base.type = type;
    o->len = len;
    o->data = data;
    o->hash = hash;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t str_wrap(const ql_obj_type_t *type, const byte *data, size_t len) {
    return str_wrap_hashed(type, data, len, qstr_compute_hash(data, len));
}

// Puts a private copy with a closing NUL into a new record. hash must belong to exactly these
// bytes, since it is stored unchecked.
static ql_obj_t str_copy_hashed(const ql_obj_type_t *type, const byte *data, size_t len, qstr_hash_t hash) {
    // One more byte is needed for the NUL, and for this length len + 1 would wrap to 0.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    byte *copy = m_new(byte, len + 1);
    if (len > 0) {
        memcpy(copy, data, len);
    }
    copy[len] = 0;
    return str_wrap_hashed(type, copy, len, hash);
}

// Makes a new record even if the text is interned or empty, unlike ql_obj_new_str_of_type.
ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const byte *data, size_t len) {
    return str_copy_hashed(type, data, len, qstr_compute_hash(data, len));
}

// Returns the interned qstr when the text already has one, but does not intern new text. For a str
// the data must already be valid UTF-8, as nothing is checked here.
ql_obj_t ql_obj_new_str_of_type(const ql_obj_type_t *type, const byte *data, size_t len) {
    // The hash that looks for an interned copy is the new record's hash.
    qstr_hash_t hash = qstr_compute_hash(data, len);
    if (type == &ql_type_str) {
        qstr q = qstr_find_strn_hashed((const char *)data, len, hash);
        if (q != QL_QSTRnull) {
            return ql_obj_new_qstr(q);
        }
    } else if (len == 0) {
        return QL_CONST_EMPTY_BYTES;
    }
    return str_copy_hashed(type, data, len, hash);
}

static void check_utf8(const byte *data, size_t len) {
    if (!utf8_check(data, len)) {
        ql_raise_msg(&ql_type_UnicodeError, nullptr);
    }
}

ql_obj_t ql_obj_new_str(const char *data, size_t len) {
    check_utf8((const byte *)data, len);
    return ql_obj_new_str_of_type(&ql_type_str, (const byte *)data, len);
}

// Interns the text if needed, so the result is a qstr without a record. Subscripts and iteration
// use it for single characters, which tend to recur.
ql_obj_t ql_obj_new_str_via_qstr(const char *data, size_t len) {
    return ql_obj_new_qstr(qstr_from_strn(data, len));
}

ql_obj_t ql_obj_new_bytes(const byte *data, size_t len) {
    return ql_obj_new_str_of_type(&ql_type_bytes, data, len);
}

ql_obj_t ql_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return QL_CONST_EMPTY_BYTES;
    }
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    byte *data = m_new(byte, len + 1);
    // Clears len + 1 bytes, so the closing NUL is written along with the zeros.
    memset(data, 0, len + 1);
    return str_wrap(&ql_type_bytes, data, len);
}

// The vstr's buffer becomes the record's data, trimmed to its length; hash
// is the text's hash.
static ql_obj_t str_from_vstr_hashed(const ql_obj_type_t *type, vstr_t *vstr, qstr_hash_t hash) {
    // Looks for an object to reuse: a qstr for a str, the constant for empty bytes. The vstr is
    // then cleared, as its text is no longer needed.
    if (type == &ql_type_str || vstr->len == 0) {
        ql_obj_t found = type == &ql_type_str ? QL_OBJ_VOID : QL_CONST_EMPTY_BYTES;
        qstr q = type == &ql_type_str ? qstr_find_strn_hashed(vstr->buf, vstr->len, hash) : QL_QSTRnull;
        if (q != QL_QSTRnull) {
            found = ql_obj_new_qstr(q);
        }
        if (found != QL_OBJ_VOID) {
            vstr_clear(vstr);
            return found;
        }
    }
    // A fixed buffer belongs to somebody else and may not outlive the call, so its text is copied.
    if (vstr->fixed_buf) {
        return str_copy_hashed(type, (const byte *)vstr->buf, vstr->len, hash);
    }
    size_t len = vstr->len;
    // Makes the buffer exactly one byte longer than the text: 5 characters in a buffer of 16 are
    // moved to 6 bytes, with the NUL in the last one. A buffer that already fits is taken as it
    // is.
    byte *data = (byte *)(vstr->alloc == len + 1 ? vstr->buf : m_renew(char, vstr->buf, len + 1));
    data[len] = 0;
    // The record owns the buffer now. Detaching it keeps a later clear of the vstr from freeing
    // the record's data.
    vstr->buf = nullptr;
    vstr->alloc = vstr->len = 0;
    return str_wrap_hashed(type, data, len, hash);
}

static ql_obj_t str_from_vstr(const ql_obj_type_t *type, vstr_t *vstr) {
    return str_from_vstr_hashed(type, vstr, qstr_compute_hash((const byte *)vstr->buf, vstr->len));
}

// Checks the text before taking the buffer, for content that may not be UTF-8;
// ql_obj_new_str_from_utf8_vstr skips the check and relies on its caller.
ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr) {
    check_utf8((const byte *)vstr->buf, vstr->len);
    return str_from_vstr(&ql_type_str, vstr);
}

ql_obj_t ql_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return str_from_vstr(&ql_type_str, vstr);
}

ql_obj_t ql_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return str_from_vstr(&ql_type_bytes, vstr);
}

// ---- access ----------------------------------------------------------------------------

bool ql_obj_is_str_or_bytes(ql_obj_t o) {
    // Recognises both types with one comparison, because they share this binary_op function.
    // Giving that function to another type would make its objects be read as ql_obj_str_t.
    return ql_obj_is_qstr(o) ||
           (ql_obj_is_obj(o) && QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(o), binary_op) == ql_obj_str_binary_op);
}

void ql_raise_bad_implicit_conversion(ql_obj_t o) {
    // Names the opposite type: a str was used where bytes were wanted, and anything else where a
    // str was wanted.
    qstr target = ql_obj_is_str(o) ? QL_QSTR_bytes : QL_QSTR_str;
    ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            (qstr)ql_obj_get_type(o)->name, target);
}

// The pointer refers to the object's own data, so it must not be written through. Anything that is
// not str or bytes raises TypeError.
const byte *ql_obj_str_get_data(ql_obj_t o, size_t *len) {
    if (ql_obj_is_qstr(o)) {
        return qstr_data(ql_obj_qstr_value(o), len);
    }
    if (!ql_obj_is_str_or_bytes(o)) {
        ql_raise_bad_implicit_conversion(o);
    }
    const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

// Drops the length, so the caller sees text with an embedded NUL only up to that NUL.
const char *ql_obj_str_get_str(ql_obj_t o) {
    size_t len;
    return (const char *)ql_obj_str_get_data(o, &len);
}

qstr ql_obj_str_get_qstr(ql_obj_t o) {
    if (ql_obj_is_qstr(o)) {
        return ql_obj_qstr_value(o);
    }
    size_t len;
    const byte *data = ql_obj_str_get_data(o, &len);
    return qstr_from_strn((const char *)data, len);
}

// Does no type check: the caller must know that o is a str or bytes, or some other record is
// misread.
size_t ql_obj_str_get_hash(ql_obj_t o) {
    if (ql_obj_is_qstr(o)) {
        return qstr_hash(ql_obj_qstr_value(o));
    }
    return ((const ql_obj_str_t *)QL_OBJ_TO_PTR(o))->hash;
}

// Compares bytes and not types, so 'a' and b'a' count as equal here; ql_obj_str_binary_op tests
// the types beforehand.
bool ql_obj_str_equal(ql_obj_t a, ql_obj_t b) {
    if (ql_obj_is_qstr(a) && ql_obj_is_qstr(b)) {
        // Interned text exists once, so two qstrs are equal only if they are the same value.
        return a == b;
    }
    size_t ha = ql_obj_str_get_hash(a);
    size_t hb = ql_obj_str_get_hash(b);
    // Different hashes prove a difference without reading the text. A hash of 0, as in the
    // constant for empty bytes, proves nothing and is left to the full comparison.
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t la, lb;
    const byte *da = ql_obj_str_get_data(a, &la);
    const byte *db = ql_obj_str_get_data(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}

// Lets methods also run on other objects with a readable buffer; an object without one raises.
const byte *ql_str_self_data(ql_obj_t self, size_t *len) {
    if (ql_obj_is_str_or_bytes(self)) {
        return ql_obj_str_get_data(self, len);
    }
    ql_buffer_info_t info;
    ql_get_buffer_raise(self, &info, QL_BUFFER_READ);
    *len = info.len;
    return (const byte *)info.buf;
}

// Whatever is not a str gives bytes, including other buffer objects that ql_str_self_data accepts.
const ql_obj_type_t *ql_str_result_type(ql_obj_t self) {
    return ql_obj_is_str(self) ? &ql_type_str : &ql_type_bytes;
}

// ---- printing ----------------------------------------------------------------------------

// Code points that repr shows as \x.. , \u.... or \U........ .
static int repr_escape_digits(unichar c) {
    // Tab, LF and CR (9, 10 and 13) are missing from the ranges because simple_escape has letters
    // for them. U+00A0 gets two digits and prints as \xa0, while U+00E9 is in no range and prints
    // as itself.
    if (c < 9 || c == 11 || c == 12 || (c >= 14 && c < 32) || (c >= 127 && c <= 160) || c == 173) {
        return 2;
    }
    if ((c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0xFFFF) {
        return 4;
    }
    return c == 0x1FFFF ? 8 : 0;
}

// Double quotes are chosen only if that avoids escaping: it's prints as "it's". Text with both
// kinds keeps single quotes, and simple_escape then escapes those inside.
static char quote_for(const byte *data, size_t len) {
    return memchr(data, '\'', len) && !memchr(data, '"', len) ? '"' : '\'';
}

// The letter of c's backslash escape (the quote, backslash, tab, LF, CR),
// 0 when it has none.
static char simple_escape(unichar c, char quote) {
    static const char from[] = "\\\t\n\r";
    static const char to[] = "\\tnr";
    if (c == (unichar)quote) {
        return quote;
    }
    // strchr narrows its argument to a char, so without the limit U+010A would match the LF with
    // value 0x0A. The position found in from picks the letter in to: LF is at index 2, which gives
    // n.
    const char *p = c != 0 && c < 128 ? strchr(from, (int)c) : nullptr;
    return p != nullptr ? to[p - from] : 0;
}

// Writes unescaped stretches in one piece and breaks them only at an escape. For the bytes a, LF,
// b it prints the quote, the run a, the escape \n, the remaining run b and the quote. The b prefix
// of bytes is up to the caller.
void ql_str_print_quoted(const ql_print_t *print, const byte *data, size_t len, bool is_bytes) {
    char quote = quote_for(data, len);
    print->print_strn(print->data, &quote, 1);
    const byte *end = data + len;
    const byte *run = data; // characters not yet printed that need no escape
    for (const byte *s = data; s < end;) {
        // Bytes are judged singly, whereas a str moves by whole characters, so that an escape
        // shows the code point and not its UTF-8 bytes.
        const byte *next = is_bytes ? s + 1 : utf8_next_char(s);
        unichar c = is_bytes ? *s : utf8_get_char(s);
        char letter = simple_escape(c, quote);
        int digits = is_bytes ? (c < 32 || c >= 127 ? 2 : 0) : repr_escape_digits(c);
        if (letter != 0 || digits != 0) {
            print->print_strn(print->data, (const char *)run, (size_t)(s - run));
            if (letter != 0) {
                ql_printf(print, "\\%c", letter);
            } else {
                ql_printf(print, digits == 2 ? "\\x%02x" : digits == 4 ? "\\u%04x" : "\\U%08x", c);
            }
            run = next;
        }
        s = next;
    }
    print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    print->print_strn(print->data, &quote, 1);
}

void ql_str_print_json(const ql_print_t *print, const byte *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const byte *end = data + len;
    const byte *run = data;
    // Going byte by byte is enough: what needs an escape is ASCII, and the bytes of longer UTF-8
    // characters are 128 or more and stay in the run.
    for (const byte *s = data; s < end; s++) {
        char letter = simple_escape(*s, '"');
        if (letter != 0 || *s < 32) {
            print->print_strn(print->data, (const char *)run, (size_t)(s - run));
            if (letter != 0) {
                ql_printf(print, "\\%c", letter);
            } else {
                ql_printf(print, "\\u%04x", *s);
            }
            run = s + 1;
        }
    }
    print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    size_t len;
    const byte *data = ql_obj_str_get_data(self, &len);
    bool is_bytes = !ql_obj_is_str(self);
    if (kind == PRINT_JSON && !is_bytes) {
        ql_str_print_json(print, data, len);
    } else if (kind == PRINT_STR || kind == PRINT_RAW || (kind & ~PRINT_EXC_SUBCLASS) == PRINT_EXC) {
        // Even in plain printing bytes appear in their quoted form, as b'ab'; only PRINT_RAW
        // writes them unchanged.
        if (is_bytes && kind != PRINT_RAW) {
            ql_print_str(print, "b");
            ql_str_print_quoted(print, data, len, true);
        } else {
            print->print_strn(print->data, (const char *)data, len);
        }
    } else {
        // Reached for repr, and also for bytes under PRINT_JSON, which are shown in their b'...'
        // form.
        if (is_bytes) {
            ql_print_str(print, "b");
        }
        ql_str_print_quoted(print, data, len, is_bytes);
    }
}

// ---- construction from Python ------------------------------------------------------------------

static ql_obj_t str_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 3, false));
    if (n_args == 0) {
        return ql_obj_new_qstr(QL_QSTR_);
    }
    if (n_args == 1) {
        // Strings are immutable, so the argument itself can serve as the result.
        if (ql_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        ql_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ql_obj_print_helper(&print, args[0], PRINT_STR);
        return ql_obj_new_str_from_utf8_vstr(&vstr);
    }
    // An encoding (and errors) is given: the argument is UTF-8 bytes.
    if (ql_obj_is_exact_type(args[0], &ql_type_bytes)) {
        const ql_obj_str_t *b = (const ql_obj_str_t *)QL_OBJ_TO_PTR(args[0]);
        // The check has to come first, because the code below reuses the bytes as text without
        // looking at them again.
        check_utf8(b->data, b->len);
        qstr q = qstr_find_strn((const char *)b->data, b->len);
        if (q != QL_QSTRnull) {
            return ql_obj_new_qstr(q);
        }
        // The new record shares the data and keeps length and hash; only the type changes. This is
        // possible because neither type modifies its data.
        ql_obj_str_t *o = m_new_obj(ql_obj_str_t);
        *o = *b;
        o->base.type = &ql_type_str;
        return QL_OBJ_FROM_PTR(o);
    }
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[0], &info, QL_BUFFER_READ);
    return ql_obj_new_str((const char *)info.buf, info.len);
}

static ql_obj_t bytes_from_iterable(ql_obj_t iterable) {
    ql_obj_t len_obj = ql_obj_len_maybe(iterable);
    vstr_t vstr;
    // The length is merely a starting size, with 16 for an iterable that cannot tell; the loop
    // runs until the iterator ends.
    vstr_init(&vstr, len_obj != QL_OBJ_VOID ? (size_t)ql_obj_small_int_value(len_obj) : 16);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED) {
        ql_int_t v = ql_obj_get_int(item);
        if (v < 0 || v > 255) {
            ql_raise_ValueError(QL_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (byte)v);
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}

static ql_obj_t bytes_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    // Puts no real upper limit on the count, so that the code below can raise its own messages for
    // a wrong number of arguments.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, QL_OBJ_FUN_ARGS_MAX, false));
    if (n_args == 0) {
        return QL_CONST_EMPTY_BYTES;
    }
    // The order of the cases matters: a str also offers a readable buffer, so without this test it
    // would convert without an encoding.
    if (ql_obj_is_str(args[0])) {
        if (n_args < 2 || n_args > 3) {
            if (n_args == 1) {
                ql_raise_TypeError(QL_ERROR_TEXT("string argument without an encoding"));
            }
            ql_raise_TypeError(QL_ERROR_TEXT("wrong number of arguments"));
        }
        // A qstr has no record whose data could be shared, so its text is copied.
        if (ql_obj_is_qstr(args[0])) {
            size_t len;
            const byte *data = ql_obj_str_get_data(args[0], &len);
            return ql_obj_new_bytes(data, len);
        }
        const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(args[0]);
        if (s->len == 0) {
            return QL_CONST_EMPTY_BYTES;
        }
        // Same data with a different type, as str_make_new does in the other direction.
        ql_obj_str_t *o = m_new_obj(ql_obj_str_t);
        *o = *s;
        o->base.type = &ql_type_bytes;
        return QL_OBJ_FROM_PTR(o);
    }
    if (n_args > 1) {
        ql_raise_TypeError(QL_ERROR_TEXT("wrong number of arguments"));
    }
    // An integer is a count, not a value: bytes(3) is three zero bytes, and bytes([3]) is one byte
    // of value 3.
    if (ql_obj_is_small_int(args[0])) {
        ql_int_t n = ql_obj_small_int_value(args[0]);
        if (n < 0) {
            ql_raise_ValueError(QL_ERROR_TEXT("negative count"));
        }
        return ql_obj_new_bytes_of_zeros((size_t)n);
    }
    // An object's own __bytes__ goes ahead of its buffer, and iterating item by item is the last
    // resort.
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_maybe(args[0], QL_QSTR___bytes__, dest);
    if (dest[0] != QL_OBJ_VOID) {
        return ql_call_method_n_kw(0, 0, dest);
    }
    ql_buffer_info_t info;
    if (ql_get_buffer(args[0], &info, QL_BUFFER_READ)) {
        return ql_obj_new_bytes((const byte *)info.buf, info.len);
    }
    return bytes_from_iterable(args[0]);
}

// ---- operators ------------------------------------------------------------------------------

static ql_obj_t str_unary_op(ql_unary_op_t op, ql_obj_t self) {
    size_t len;
    const byte *data = ql_obj_str_get_data(self, &len);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            // A str counts characters and bytes count bytes: U+00E9 takes two bytes in UTF-8 but
            // has length 1 as a str.
            return ql_obj_new_small_int((ql_int_t)(ql_obj_is_str(self) ? utf8_charlen(data, len) : len));
        case QL_UNARY_OP_HASH:
            return ql_obj_new_small_int((ql_int_t)ql_obj_str_get_hash(self));
        default:
            return QL_OBJ_VOID;
    }
}

static ql_obj_t str_repeat(ql_obj_t self, const byte *data, size_t len, ql_int_t n) {
    const ql_obj_type_t *type = ql_str_result_type(self);
    // Negative counts must end here, before n is converted to an unsigned size.
    if (n <= 0 || len == 0) {
        return ql_obj_new_str_of_type(type, data, 0);
    }
    size_t total;
    // A total of SIZE_MAX is refused too, as it would leave no room for the NUL. For 'ab' * 3 the
    // total is 6 and the copies start at 0, 2 and 4.
    if (__builtin_mul_overflow(len, (size_t)n, &total) || total == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    for (size_t i = 0; i < (size_t)n; i++) {
        memcpy(vstr.buf + i * len, data, len);
    }
    return type == &ql_type_str ? ql_obj_new_str_from_utf8_vstr(&vstr) : ql_obj_new_bytes_from_vstr(&vstr);
}

// The text of the right operand, or null when its kind cannot mix with the
// left's: a str takes only str, a bytes any readable buffer.
static const byte *other_operand_data(ql_obj_t lhs, ql_obj_t rhs, size_t *len) {
    if (ql_obj_is_str(lhs)) {
        return ql_obj_is_str(rhs) ? ql_obj_str_get_data(rhs, len) : nullptr;
    }
    if (ql_obj_is_str_or_bytes(rhs)) {
        return ql_obj_str_get_data(rhs, len);
    }
    ql_buffer_info_t info;
    if (!ql_get_buffer(rhs, &info, QL_BUFFER_READ)) {
        return nullptr;
    }
    *len = info.len;
    return (const byte *)info.buf;
}

ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    size_t llen;
    const byte *ldata = ql_obj_str_get_data(lhs, &llen);
    // Formatting and repetition come before the operand check because their right side need not be
    // text.
    if (op == QL_BINARY_OP_MODULO) {
        return ql_obj_str_modulo(lhs, rhs);
    }
    if (op == QL_BINARY_OP_MULTIPLY || op == QL_BINARY_OP_INPLACE_MULTIPLY) {
        ql_int_t n;
        if (!ql_obj_get_int_maybe(rhs, &n)) {
            return QL_OBJ_VOID;
        }
        return str_repeat(lhs, ldata, llen, n);
    }
    size_t rlen;
    const byte *rdata = other_operand_data(lhs, rhs, &rlen);
    if (rdata == nullptr) {
        // A membership test with the wrong kind of operand is an error at once; other operators
        // report themselves as unsupported through VOID.
        if (op == QL_BINARY_OP_CONTAINS) {
            ql_raise_bad_implicit_conversion(rhs);
        }
        return QL_OBJ_VOID;
    }
    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD: {
            // An operand can be returned as it is only if it has the result's type: b'' plus some
            // other buffer object must still give bytes.
            if (llen == 0 && ql_obj_get_type(lhs) == ql_obj_get_type(rhs)) {
                return rhs;
            }
            if (rlen == 0) {
                return lhs;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, llen + rlen);
            memcpy(vstr.buf, ldata, llen);
            memcpy(vstr.buf + llen, rdata, rlen);
            // The hash goes on from the left operand's, so growing a string
            // piece by piece does not read it all again each time.
            qstr_hash_t hash = qstr_extend_hash((qstr_hash_t)ql_obj_str_get_hash(lhs), rdata, rlen);
            if (hash == 0) {
                hash = qstr_compute_hash((const byte *)vstr.buf, vstr.len);
            }
            return str_from_vstr_hashed(ql_obj_is_str(lhs) ? &ql_type_str : &ql_type_bytes, &vstr, hash);
        }
        case QL_BINARY_OP_CONTAINS:
            // Searching by bytes is right for a str as well: in valid UTF-8 a character's first
            // byte never looks like a continuation byte, so a match starts at a character.
            return ql_obj_new_bool(ql_str_find_bytes(ldata, llen, rdata, rlen, 1) != nullptr);
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_NOT_EQUAL:
            // Text and bytes, or bytes and another buffer, are not decided here; VOID leaves the
            // answer to the caller.
            if (ql_obj_is_str(lhs) != ql_obj_is_str(rhs) || !ql_obj_is_str_or_bytes(rhs)) {
                return QL_OBJ_VOID;
            }
            return ql_obj_new_bool(ql_obj_str_equal(lhs, rhs) == (op == QL_BINARY_OP_EQUAL));
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_MORE_EQUAL: {
            // Compares the common length first and lets the shorter one be less on a tie, so 'ab'
            // < 'abc'. For UTF-8 the order of the bytes is also the order of the code points.
            int cmp = memcmp(ldata, rdata, ql_min(llen, rlen));
            if (cmp == 0) {
                cmp = llen < rlen ? -1 : llen > rlen ? 1 : 0;
            }
            bool result = op == QL_BINARY_OP_LESS         ? cmp < 0
                          : op == QL_BINARY_OP_LESS_EQUAL ? cmp <= 0
                          : op == QL_BINARY_OP_MORE       ? cmp > 0
                                                          : cmp >= 0;
            return ql_obj_new_bool(result);
        }
        default:
            return QL_OBJ_VOID;
    }
}

// ---- indexing ----------------------------------------------------------------------------------

const byte *ql_str_index_to_ptr(const ql_obj_type_t *type, const byte *data, size_t len, ql_obj_t index,
                                bool is_slice) {
    // Bytes have one item per byte, so the index is an offset. A str has to be walked, which takes
    // time in proportion to the distance from the end it starts at.
    if (type != &ql_type_str) {
        return data + ql_get_index(type, len, index, is_slice);
    }
    ql_int_t i;
    if (!ql_obj_get_int_maybe(index, &i)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("string indices must be integers, not %s"),
                                ql_obj_get_type_str(index));
    }
    const byte *top = data + len;
    const byte *s;
    if (i < 0) {
        // Steps back one character per round. In a, U+00E9, b (4 bytes) the index -2 goes from
        // offset 4 to 3, then over the continuation byte at 2 to offset 1.
        for (s = top; i < 0; i++) {
            if (s == data) {
                // A slice bound before the start is clamped to it, while a plain index raises
                // IndexError.
                if (is_slice) {
                    return data;
                }
                ql_raise_IndexError(QL_ERROR_TEXT("string index out of range"));
            }
            do {
                s--;
            } while (s > data && utf8_is_continuation(*s));
        }
        return s;
    }
    for (s = data; i > 0 && s < top; i--) {
        s = utf8_next_char(s);
    }
    // The walk stops at the end of the text, which is a valid slice bound but not an item. This
    // also catches index 0 of an empty string.
    if (!is_slice && s >= top) {
        ql_raise_IndexError(QL_ERROR_TEXT("string index out of range"));
    }
    return s;
}

static ql_obj_t str_slice(ql_obj_t self, const byte *data, size_t len, ql_obj_t index) {
    const ql_obj_type_t *type = ql_str_result_type(self);
    const ql_obj_slice_t *slice = (const ql_obj_slice_t *)QL_OBJ_TO_PTR(index);
    if (slice->step != QL_CONST_NONE && slice->step != ql_obj_new_small_int(1)) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    const byte *start = data;
    const byte *stop = data + len;
    if (slice->start != QL_CONST_NONE) {
        start = ql_str_index_to_ptr(type, data, len, slice->start, true);
    }
    if (slice->stop != QL_CONST_NONE) {
        stop = ql_str_index_to_ptr(type, data, len, slice->stop, true);
    }
    // Bounds in the wrong order give an empty result, as in 'abcd'[3:1]; without this the
    // difference below would turn into a huge size.
    if (stop < start) {
        stop = start;
    }
    return ql_obj_new_str_of_type(type, start, (size_t)(stop - start));
}

static ql_obj_t str_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    // A load passes SIGNAL as the value; anything else asks for a store or a delete.
    if (value != QL_OBJ_SIGNAL) {
        return QL_OBJ_VOID; // immutable
    }
    size_t len;
    const byte *data = ql_obj_str_get_data(self, &len);
    if (ql_obj_is_slice(index)) {
        return str_slice(self, data, len, index);
    }
    const ql_obj_type_t *type = ql_str_result_type(self);
    const byte *s = ql_str_index_to_ptr(type, data, len, index, false);
    // An item of bytes is an integer, while an item of a str is a str of one character, which can
    // be several bytes long.
    if (type == &ql_type_bytes) {
        return ql_obj_new_small_int(*s);
    }
    return ql_obj_new_str_via_qstr((const char *)s, (size_t)(utf8_next_char(s) - s));
}

// ---- iteration and the buffer --------------------------------------------------------------------

namespace {

struct str_it_t {
    ql_obj_base_t base;
    // The object itself and not its data pointer, so the iterator keeps a reference to what it
    // reads and also works for a qstr.
    ql_obj_t str;
    size_t pos; // byte offset of the next item
};
static_assert(sizeof(str_it_t) <= sizeof(ql_obj_iter_buf_t));

// Advances by one byte for bytes and by one character for a str: over a, U+00E9 the position goes
// from 0 to 1 to 3, which is the length and ends the iteration.
ql_obj_t str_it_iternext(ql_obj_t self) {
    str_it_t *it = (str_it_t *)QL_OBJ_TO_PTR(self);
    size_t len;
    const byte *data = ql_obj_str_get_data(it->str, &len);
    if (it->pos >= len) {
        return QL_OBJ_EXHAUSTED;
    }
    const byte *s = data + it->pos;
    if (!ql_obj_is_str(it->str)) {
        it->pos++;
        return ql_obj_new_small_int(*s);
    }
    size_t n = (size_t)(utf8_next_char(s) - s);
    it->pos += n;
    return ql_obj_new_str_via_qstr((const char *)s, n);
}
QL_DEFINE_CONST_OBJ_TYPE(str_it_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, str_it_iternext);

// Uses the caller's buffer if there is one, and the iterator is then valid only as long as that
// buffer.
ql_obj_t str_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    str_it_t *it = iter_buf != nullptr ? (str_it_t *)iter_buf : m_new_obj(str_it_t);
    it->base.type = &str_it_type;
    it->str = self;
    it->pos = 0;
    return QL_OBJ_FROM_PTR(it);
}

int str_get_buffer(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t flags) {
    // Nonzero means failure. Write access is denied because the data may be shared with other
    // records or belong to an interned string.
    if (flags & QL_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    info->buf = (void *)ql_obj_str_get_data(self, &len);
    info->len = len;
    info->typecode = 'B';
    return 0;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_JSON, make_new, str_make_new, print, str_print,
                         unary_op, str_unary_op, binary_op, ql_obj_str_binary_op, subscr, str_subscr, iter,
                         str_getiter, buffer, str_get_buffer, locals_dict, &ql_str_locals_dict);

// Differs from str in its constructor, its methods and the JSON flag. The binary_op slot must stay
// the same in both, since ql_obj_is_str_or_bytes goes by it.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE, make_new, bytes_make_new, print,
                         str_print, unary_op, str_unary_op, binary_op, ql_obj_str_binary_op, subscr, str_subscr,
                         iter, str_getiter, buffer, str_get_buffer, locals_dict, &ql_bytes_locals_dict);
