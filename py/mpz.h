// Arbitrary-precision integers.
//
// A number is a sign and a magnitude of 16-bit digits, least significant
// first.  The magnitude is always normalised: no leading zero digits, and
// len 0 means zero, which is never negative.  16-bit digits keep every
// double-digit product and sum within a 32-bit register.
//
// Digits live in their own heap block (not scanned by the collector: it
// holds no pointers) unless fixed_dig is set, in which case the caller lent
// the array (usually a small buffer on the C stack) and it is never freed
// or grown.
//
// The functions named *_inpl write their result into the first argument,
// which may alias any operand.  Out of memory raises MemoryError.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;

inline constexpr unsigned MPZ_DIG_SIZE = 16;
inline constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xFFFF;

// Digits needed for any 32-bit or 64-bit machine value.
inline constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
inline constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30; // digits allocated
    size_t len;        // digits in use
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *), "three words");

// The value of a digit or letter (either case): 0-35, or 36 for anything
// else.
constexpr int mpz_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)(c | 0x20); // lower case
    return c >= 'a' && c <= 'z' ? c - 'a' + 10 : 36;
}

// ---- life cycle ------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z);
// Borrows dig (alloc digits, at least MPZ_NUM_DIG_FOR_INT) for val.  Every
// operation with a small-int operand starts here, so it is inline.
inline void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ql_int_t val) {
    ql_uint_t mag = val < 0 ? 0 - (ql_uint_t)val : (ql_uint_t)val;
    z->neg = val < 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = mag == 0 ? 0 : mag >> MPZ_DIG_SIZE ? 2 : 1;
    z->dig = dig;
    dig[0] = (mpz_dig_t)mag;
    dig[1] = (mpz_dig_t)(mag >> MPZ_DIG_SIZE);
}
void mpz_deinit(mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ql_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The integer part of f, which must be finite.
void mpz_set_from_float(mpz_t *z, ql_float_t f);
// Digits of str below base (2-36), '_' between digits skipped; stops at
// the first other character.  Returns the number of characters used.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// An unsigned number from len bytes in the given order.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

// ---- queries ----------------------------------------------------------------------------

inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
int mpz_cmp(const mpz_t *a, const mpz_t *b); // -1, 0 or 1
// Bits in the magnitude: 0 for zero.
size_t mpz_bit_length(const mpz_t *z);

// ---- arithmetic -------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z); // -z - 1
void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n);
// Rounds towards minus infinity, as Python's >> does.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n);
void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
// exp must not be negative.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp);
// base ** exp % mod with mod non-zero and exp not negative; the result has
// mod's sign.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod);
// Floor division: quo = floor(lhs / rhs), rem = lhs - quo * rhs (the sign of
// rhs).  rhs must not be zero; quo and rem must be distinct from each other
// and may be null when not wanted.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operations on the infinite two's-complement forms.
void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);

// ---- conversions ------------------------------------------------------------------------

// The low 32 bits of the magnitude, negated for a negative number.
ql_int_t mpz_hash(const mpz_t *z);
// The value as a machine word, or false when the magnitude is 2^31 or more.
bool mpz_as_int_checked(const mpz_t *z, ql_int_t *value);
// The value as an unsigned machine word, or false when negative or too big.
bool mpz_as_uint_checked(const mpz_t *z, ql_uint_t *value);
// The low 32 bits of the magnitude, negated for a negative number.
ql_int_t mpz_as_int_truncated(const mpz_t *z);
// Nearest float (ties to even); infinity when out of range.
ql_float_t mpz_as_float(const mpz_t *z);
// len bytes of two's complement, in the given order, filled with the sign.
// Returns false when the value did not fit (as_signed: including its sign).
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf);

// Text of z in base 2-36: '-', prefix (may be null), the digits with
// letters from base_char ('a' or 'A'), and comma (0 for none) between
// groups of 3 (base 10) or 4 digits.  str needs mpz_as_str_size bytes; the
// text is NUL-terminated and its length returned.
size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma);
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
