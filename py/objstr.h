// str and bytes: one record layout (ql_obj_str_t), one method table.
//
// A str is UTF-8 text; it is either a heap record or an interned qstr word,
// and every operation accepts both.  Whenever a new str would repeat the
// text of an interned one, the qstr is returned instead, so equal short
// texts share storage.  bytes are never interned; the empty bytes is a
// constant record.  Records are immutable once made: a str decoded from a
// bytes (and the reverse) points at the other's data.  The hash is the qstr
// hash of the bytes, computed when the record is made.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "py/vstr.h"

struct ql_map_t;

extern const ql_obj_str_t ql_const_empty_bytes_obj;
#define QL_CONST_EMPTY_BYTES QL_OBJ_FROM_PTR(&ql_const_empty_bytes_obj)

// ---- construction ----------------------------------------------------------------
// UTF-8 is checked (UnicodeError without message); the qstr if interned.
ql_obj_t ql_obj_new_str(const char *data, size_t len);
// A copy as a record of type (str or bytes), never interned.
ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const byte *data, size_t len);
// Take over the vstr's buffer (freed when the text is interned).
ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr);
ql_obj_t ql_obj_new_str_from_utf8_vstr(vstr_t *vstr); // no UTF-8 check
ql_obj_t ql_obj_new_bytes(const byte *data, size_t len);
ql_obj_t ql_obj_new_bytes_from_vstr(vstr_t *vstr);
ql_obj_t ql_obj_new_bytes_of_zeros(size_t len);
// str (interning when possible, unchecked) or bytes.
ql_obj_t ql_obj_new_str_of_type(const ql_obj_type_t *type, const byte *data, size_t len);
ql_obj_t ql_obj_new_str_via_qstr(const char *data, size_t len);

// ---- access ----------------------------------------------------------------------------
// True for qstrs and records of any type that uses the string operators.
bool ql_obj_is_str_or_bytes(ql_obj_t o);
// The bytes of a str or bytes; TypeError "can't convert ..." otherwise.
const byte *ql_obj_str_get_data(ql_obj_t o, size_t *len);
const char *ql_obj_str_get_str(ql_obj_t o); // NUL-terminated
qstr ql_obj_str_get_qstr(ql_obj_t o);         // interns a record
size_t ql_obj_str_get_hash(ql_obj_t o);
QL_NORETURN void ql_raise_bad_implicit_conversion(ql_obj_t o);

// ---- printing ----------------------------------------------------------------------------
// The quoted form of repr; is_bytes selects the bytes escapes.
void ql_str_print_quoted(const ql_print_t *print, const byte *data, size_t len, bool is_bytes);
void ql_str_print_json(const ql_print_t *print, const byte *data, size_t len);

// ---- operators and formatting ---------------------------------------------------------------
ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
// fmt % args, the result of fmt's type.
ql_obj_t ql_obj_str_modulo(ql_obj_t fmt, ql_obj_t args);
// str.format: args[0] is the format string.
ql_obj_t ql_obj_str_format(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs);

// ---- shared by the str files ----------------------------------------------------------------
// The text of self: a str, bytes or any readable buffer (bytearray).
const byte *ql_str_self_data(ql_obj_t self, size_t *len);
// The byte position of character index `index` (a Python int, negative
// from the end), clamped to the text when is_slice, else IndexError.
const byte *ql_str_index_to_ptr(const ql_obj_type_t *type, const byte *data, size_t len, ql_obj_t index,
                                bool is_slice);
// Naive search of needle in haystack, forwards (direction 1) or backwards
// (-1); null when absent.
const byte *ql_str_find_bytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);
// The type of the method results for self (bytearray results are bytes).
const ql_obj_type_t *ql_str_result_type(ql_obj_t self);
extern const ql_obj_dict_t ql_str_locals_dict;
extern const ql_obj_dict_t ql_bytes_locals_dict;
