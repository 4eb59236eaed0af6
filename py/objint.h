// The `int` type: small integers in the object word, big ones as records.
//
// A value in -2^30 ... 2^30-1 is always a small integer; only values
// outside that range are ql_obj_int_t records, so two equal integers have
// the same representation.  A record is immutable once made: every
// operation creates a new one.  The declarations shared with the whole
// core (ql_obj_new_int, ql_obj_int_get_checked, ...) are in py/obj.h.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct ql_obj_int_t {
    ql_obj_base_t base;
    mpz_t mpz;
};

// ---- construction ----------------------------------------------------------------------

ql_obj_t ql_obj_new_int_from_ll(long long value);
ql_obj_t ql_obj_new_int_from_ull(unsigned long long value);
// The integer part of f; OverflowError for an infinity, ValueError for NaN.
ql_obj_t ql_obj_new_int_from_float(ql_float_t f);
// The digits at *str in base (2-36), '_' skipped; *str is advanced past
// the characters used.
ql_obj_t ql_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// The value of z as an integer object (small when it fits); the digits of
// z are taken over (or freed), leaving z zero.
ql_obj_t ql_obj_int_from_mpz(mpz_t *z);

// `int(x)` and `int(text, base)`: what the constructor does with its
// arguments (n_args 0, 1 or 2).
ql_obj_t ql_obj_int_from_args(size_t n_args, const ql_obj_t *args);

// ---- operations ---------------------------------------------------------------------------

// The type's operator slots; each accepts small and big integers as the
// integer operand and returns QL_OBJ_VOID for operands it does not handle.
ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o);
ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
// The same for two small ints (the runtime's fast path): machine
// arithmetic, with results that do not fit made big.
ql_obj_t ql_obj_int_small_binary_op(ql_binary_op_t op, ql_int_t l, ql_int_t r);

// ---- methods ---------------------------------------------------------------------------------
// The C cores of int.bit_length, int.from_bytes and int.to_bytes; argument
// parsing and byteorder validation belong to the method wrappers.

ql_obj_t ql_obj_int_bit_length(ql_obj_t o);
// An unsigned integer from len bytes.
ql_obj_t ql_obj_int_from_bytes(bool big_endian, size_t len, const byte *buf);
// Writes o into len bytes, OverflowError "value must fit in %d byte(s)"
// when it does not fit (unsigned: 0 <= o < 2^(8 len); signed:
// -2^(8 len - 1) <= o < 2^(8 len - 1)).
void ql_obj_int_to_bytes(ql_obj_t o, bool big_endian, bool is_signed, size_t len, byte *buf);

// ---- provided by the float, complex and tuple modules --------------------------------------

ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs_val, ql_obj_t rhs);
ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs);
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
