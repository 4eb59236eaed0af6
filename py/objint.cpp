// The `int` type: construction, conversion, operators and text.
#include "py/objint.h"

#include <bit>
#include <math.h>
#include <string.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime_raise.h"

// ---- integer operands as mpz ---------------------------------------------------------------

// Small ints and bools are integer operands too.
static bool is_int(ql_obj_t o) {
    return ql_obj_is_small_int(o) || ql_obj_is_bool(o) || ql_obj_is_exact_type(o, &ql_type_int);
}

// Does no type check: o must point to an int record, so callers first rule out small ints and
// bools.
static const mpz_t *big_mpz(ql_obj_t o) {
    return &((const ql_obj_int_t *)QL_OBJ_TO_PTR(o))->mpz;
}

// A stack record lending a small value to the mpz routines.
struct int_operand_t {
    // temp's digits live in the dig array beside it, so this struct must stay in scope for as long
    // as the mpz is in use.
    mpz_t temp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
};

// A result on the stack: values of up to 64 bits (most results that end
// up as small ints) need no heap digits.
struct int_result_t {
    mpz_t z;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_LL];
};
static mpz_t *int_result_init(int_result_t *r) {
    // The fixed digits belong to r. ql_obj_int_from_mpz sees fixed_dig set and copies them, so the
    // finished object does not point into a dead stack frame.
    mpz_init_fixed_from_int(&r->z, r->dig, MPZ_NUM_DIG_FOR_LL, 0);
    return &r->z;
}

// o (an integer operand) as an mpz, borrowing storage from buf for a small
// value; the result must only be read.
static const mpz_t *int_as_mpz(ql_obj_t o, int_operand_t *buf) {
    // Only a value held as a heap object has its mpz used in place, with buf left untouched. The
    // caller must keep o alive while it reads the result.
    if (ql_obj_is_obj(o)) {
        return big_mpz(o);
    }
    // What reaches this line and is not a small int is taken to be a bool: True gives 1, anything
    // else 0. The type is not checked here, so callers with an unknown operand test is_int first.
    ql_int_t v = ql_obj_is_small_int(o) ? ql_obj_small_int_value(o) : (o == QL_CONST_TRUE);
    mpz_init_fixed_from_int(&buf->temp, buf->dig, MPZ_NUM_DIG_FOR_INT, v);
    return &buf->temp;
}

// ---- construction ------------------------------------------------------------------------------

// A record for len digits at dig, a heap array of alloc digits that it
// takes over.
static ql_obj_t int_new_record(mpz_dig_t *dig, size_t alloc, size_t len, bool neg) {
    // The digits are stored by pointer, not copied, so the caller must not free or reuse them
    // afterwards. No range check is made either: callers send values in the small range to
    // ql_obj_new_small_int instead.
    ql_obj_int_t *o = (ql_obj_int_t *)ql_obj_malloc_helper(sizeof(ql_obj_int_t), &ql_type_int);
    o->mpz.neg = neg;
    o->mpz.fixed_dig = 0;
    o->mpz.alloc = alloc;
    o->mpz.len = len;
    o->mpz.dig = dig;
    return QL_OBJ_FROM_PTR(o);
}

// Consumes z: its digits are freed, copied or handed to the new object, and the caller must not
// deinit it again. A value in the small range becomes a small int, whatever its digit count.
// ql_obj_int_sign and int_as_ll rely on this when they assume that a record is non-zero and has at
// least two digits.
ql_obj_t ql_obj_int_from_mpz(mpz_t *z) {
    ql_int_t v;
    // v is set only when the value fits a machine word, so the word test must come before the
    // small range test.
    if (mpz_as_int_checked(z, &v) && ql_small_int_fits(v)) {
        mpz_deinit(z);
        return ql_obj_new_small_int(v);
    }
    mpz_dig_t *dig = z->dig;
    size_t alloc = z->alloc;
    if (z->fixed_dig) {
        // Borrowed digits (a result on the stack) get a heap copy.
        alloc = z->len;
        dig = m_new_without_collect(mpz_dig_t, alloc);
        memcpy(dig, z->dig, alloc * sizeof(mpz_dig_t));
    }
    // When z owned heap digits, the record takes over that same array with its full alloc. A
    // copied array has exactly len digits.
    ql_obj_t o = int_new_record(dig, alloc, z->len, z->neg);
    // z has to forget the digits, as the record now owns them and a later deinit of z would
    // otherwise free them under it.
    mpz_init_zero(z);
    return o;
}

// A value outside the small range from its magnitude (2^30 up to 2^64).
static ql_obj_t int_from_magnitude(unsigned long long mag, bool neg) {
    uint32_t lo = (uint32_t)mag;
    uint32_t hi = (uint32_t)(mag >> 32);
    // len counts digits up to the highest non-zero one, 16 bits each. 2^30 has hi 0 and gives 2,
    // 2^32 has hi 1 and gives 3, 2^48 has hi 0x10000 and gives 4.
    size_t len = hi >> 16 ? 4 : hi ? 3 : 2; // at least 2^30
    // One heap block holds up to eight digits: all four are written.
    mpz_dig_t *dig = m_new_without_collect(mpz_dig_t, MPZ_NUM_DIG_FOR_LL);
    // Digits are stored lowest first, and each cast keeps just the low digit of its half. For 2^32
    // + 5 they are 5, 0, 1, 0 with len 3.
    dig[0] = (mpz_dig_t)lo;
    dig[1] = (mpz_dig_t)(lo >> MPZ_DIG_SIZE);
    dig[2] = (mpz_dig_t)hi;
    dig[3] = (mpz_dig_t)(hi >> MPZ_DIG_SIZE);
    return int_new_record(dig, MPZ_NUM_DIG_FOR_LL, len, neg);
}

ql_obj_t ql_obj_new_int(ql_int_t value) {
    if (ql_small_int_fits(value)) {
        return ql_obj_new_small_int(value);
    }
    return ql_obj_new_int_from_ll(value);
}

ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value) {
    if (ql_small_int_fits_unsigned(value)) {
        return ql_obj_new_small_int((ql_int_t)value);
    }
    return ql_obj_new_int_from_ull(value);
}

ql_obj_t ql_obj_new_int_from_ll(long long value) {
    if (value >= QL_SMALL_INT_MIN && value <= QL_SMALL_INT_MAX) {
        return ql_obj_new_small_int((ql_int_t)value);
    }
    // The negation is done in unsigned arithmetic because negating the lowest long long would
    // overflow. That value correctly gives the magnitude 2^63.
    return int_from_magnitude(value < 0 ? 0 - (unsigned long long)value : (unsigned long long)value, value < 0);
}

ql_obj_t ql_obj_new_int_from_ull(unsigned long long value) {
    // The limit is cast, not the value, so a value above the signed range cannot turn negative and
    // pass as small.
    if (value <= (unsigned long long)QL_SMALL_INT_MAX) {
        return ql_obj_new_small_int((ql_int_t)value);
    }
    return int_from_magnitude(value, false);
}

ql_obj_t ql_obj_new_int_from_float(ql_float_t f) {
    // NaN and the infinities have no integer value and must be caught before the casts below. NaN
    // comes first, since it would fail both later tests and reach the mpz conversion.
    if (isnan(f)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("can't convert %s to int"), "nan");
    }
    if (isinf(f)) {
        ql_raise_OverflowError_varg(QL_ERROR_TEXT("can't convert %s to int"), f < 0 ? "-inf" : "inf");
    }
    // Below 2^30 in magnitude the cast cannot overflow, and it truncates toward zero: -2.7 gives
    // -2. A float at exactly -2^30 takes the mpz route and still becomes a small int there if it
    // fits.
    if (fabsf(f) < (ql_float_t)(1 << 30)) {
        return ql_obj_new_small_int((ql_int_t)f);
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, f);
    return ql_obj_int_from_mpz(&z);
}

// Advances *str by the number of characters that mpz_set_from_str reports as used, so the caller
// can tell where the number ended.
ql_obj_t ql_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    mpz_t z;
    mpz_init_zero(&z);
    *str += mpz_set_from_str(&z, *str, len, neg, base);
    return ql_obj_int_from_mpz(&z);
}

// The text of a str object, qstr or bytes-like object.
static bool int_text(ql_obj_t o, const char **text, size_t *len) {
    // The text is borrowed from the object in each branch, so it is valid only while o is alive
    // and unchanged. Its end is given by *len.
    if (ql_obj_is_qstr(o)) {
        *text = (const char *)qstr_data(ql_obj_qstr_value(o), len);
        return true;
    }
    if (ql_obj_is_exact_type(o, &ql_type_str) || ql_obj_is_exact_type(o, &ql_type_bytes)) {
        const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
        *text = (const char *)s->data;
        *len = s->len;
        return true;
    }
    ql_buffer_info_t info;
    // Other types are asked for a readable buffer. A refusal gives false rather than an exception,
    // which leaves the choice of error to the caller.
    if (ql_get_buffer(o, &info, QL_BUFFER_READ)) {
        *text = (const char *)info.buf;
        *len = info.len;
        return true;
    }
    return false;
}

// Expects zero to two arguments, a limit that int_make_new enforces. The order of the tests
// matters: numbers are settled first, then the type's own conversion is tried, and parsing as text
// comes last.
ql_obj_t ql_obj_int_from_args(size_t n_args, const ql_obj_t *args) {
    if (n_args == 0) {
        return ql_obj_new_small_int(0);
    }
    ql_obj_t x = args[0];
    const char *text;
    size_t len;
    // An explicit base makes sense for text only, so int(5, 10) raises TypeError although int(5)
    // works.
    if (n_args == 2) {
        if (!int_text(x, &text, &len)) {
            ql_raise_TypeError_int_conversion(x);
        }
        return ql_parse_num_integer(text, len, (int)ql_obj_get_int(args[1]), nullptr);
    }
    // Ints are immutable, so the same object can be returned without a copy.
    if (ql_obj_is_small_int(x) || ql_obj_is_exact_type(x, &ql_type_int)) {
        return x;
    }
    // A bool has to be converted, not returned as is: int(True) must be 1 and print as such.
    if (ql_obj_is_bool(x)) {
        return ql_obj_new_small_int(x == QL_CONST_TRUE);
    }
    if (ql_obj_is_float(x)) {
        return ql_obj_new_int_from_float(ql_obj_float_get(x));
    }
    const ql_obj_type_t *type = ql_obj_get_type(x);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // The type's unary_op may decline with QL_OBJ_VOID. An answer that is not an integer
        // operand is ignored too, and x then gets its chance as text.
        ql_obj_t converted = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(QL_UNARY_OP_INT_MAYBE, x);
        if (converted != QL_OBJ_VOID && is_int(converted)) {
            return converted;
        }
    }
    if (int_text(x, &text, &len)) {
        return ql_parse_num_integer(text, len, 10, nullptr);
    }
    ql_raise_TypeError_int_conversion(x);
}

static ql_obj_t int_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    // Admits zero to two positional arguments and no keywords, which is what ql_obj_int_from_args
    // relies on when it reads args.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 2, false));
    return ql_obj_int_from_args(n_args, args);
}

// ---- conversion ----------------------------------------------------------------------------

ql_int_t ql_obj_int_get_checked(ql_obj_t o) {
    // o must be a small int or an int record. Unlike int_as_mpz, this function and the three after
    // it have no branch for bools.
    if (ql_obj_is_small_int(o)) {
        return ql_obj_small_int_value(o);
    }
    ql_int_t value;
    if (!mpz_as_int_checked(big_mpz(o), &value)) {
        ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return value;
}

// The counterpart of ql_obj_int_get_checked for callers that want wrap-around: a value too wide
// for a machine word is cut down instead of raising OverflowError.
ql_int_t ql_obj_int_get_truncated(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return ql_obj_small_int_value(o);
    }
    return mpz_as_int_truncated(big_mpz(o));
}

int ql_obj_int_sign(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        ql_int_t v = ql_obj_small_int_value(o);
        return v < 0 ? -1 : v > 0;
    }
    return mpz_is_neg(big_mpz(o)) ? -1 : 1; // a big int is never zero
}

ql_float_t ql_obj_int_as_float(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        return (ql_float_t)ql_obj_small_int_value(o);
    }
    return mpz_as_float(big_mpz(o));
}

// Used for the int side of mixed arithmetic with a float or complex. Going through int_as_mpz lets
// it accept bools, which ql_obj_int_as_float does not.
static ql_float_t operand_as_float(ql_obj_t o) {
    int_operand_t buf;
    return mpz_as_float(int_as_mpz(o, &buf));
}

// Writes into *buf if *buf_size is enough, and otherwise replaces both with a new allocation. The
// old buffer is not freed here, so it may be a caller's stack array. The returned text is *buf,
// and *fmt_size leaves out the terminating NUL in the small int branch.
char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_obj_t o, int base,
                           const char *prefix, char base_char, char comma) {
    if (ql_obj_is_small_int(o) && comma == 0) {
        // A machine word converts with machine division; the text is the
        // same as the big-int conversion gives: sign, prefix, digits.
        ql_int_t value = ql_obj_small_int_value(o);
        // Converting to unsigned before negating keeps the most negative word well defined.
        ql_uint_t mag = value < 0 ? -(ql_uint_t)value : (ql_uint_t)value;
        // One char per bit is the worst case, reached in base 2. A base below 2 would break the
        // loop.
        char digits[8 * sizeof(ql_uint_t)];
        size_t n = 0;
        // The body runs at least once, so zero gives one digit "0". Digits come out lowest first:
        // 26 in base 16 stores 'a' and then '1', and the copy loop at the end reverses them to
        // "1a".
        do {
            unsigned digit = (unsigned)(mag % (unsigned)base);
            mag /= (unsigned)base;
            digits[n++] = (char)(digit < 10 ? '0' + digit : base_char + digit - 10);
        } while (mag != 0);
        size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
        // Room for the sign, prefix, digits and NUL. For -10 in base 16 with prefix "0x" that is 1
        // + 2 + 1 + 1 = 5, for "-0xa".
        size_t needed = (value < 0) + prefix_len + n + 1;
        if (needed > *buf_size) {
            *buf = m_new(char, needed);
            *buf_size = needed;
        }
        char *out = *buf;
        if (value < 0) {
            *out++ = '-';
        }
        if (prefix_len > 0) {
            memcpy(out, prefix, prefix_len);
            out += prefix_len;
        }
        while (n > 0) {
            *out++ = digits[--n];
        }
        *out = '\0';
        *fmt_size = (size_t)(out - *buf);
        return *buf;
    }
    // Reached for big ints, and for small ones when digits are grouped with comma, which the loop
    // above cannot do.
    int_operand_t operand;
    const mpz_t *z = int_as_mpz(o, &operand);
    size_t needed = mpz_as_str_size(z, (unsigned)base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

// kind makes no difference, as str and repr of an int are the same text.
static void int_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    ql_print_ql_int(print, o, 10, 'a', 0, 0, 0, 0);
}

// ---- methods -------------------------------------------------------------------------------

ql_obj_t ql_obj_int_bit_length(ql_obj_t o) {
    int_operand_t buf;
    return ql_obj_new_small_int((ql_int_t)mpz_bit_length(int_as_mpz(o, &buf)));
}

ql_obj_t ql_obj_int_from_bytes(bool big_endian, size_t len, const byte *buf) {
    // Short inputs stay in a machine word.
    ql_uint_t value = 0;
    size_t i = 0;
    // Stopping above 0x3FFFFF keeps the next step in range: 0x3FFFFF shifted by 8 plus 0xFF is
    // 0x3FFFFFFF, or 2^30 - 1. Leading zero bytes do not raise value, so a long input with a small
    // value stays on this path too.
    for (; i < len && value <= 0x3FFFFF; i++) {
        // Takes the most significant byte first in either order. Little-endian bytes 02 01 are
        // read from the end: 1, then 0x102.
        value = (value << 8) | buf[big_endian ? i : len - 1 - i];
    }
    // All bytes were used, which includes empty input with its value of 0. Otherwise the partial
    // value is dropped and the mpz routine starts again from the first byte.
    if (i == len) {
        return ql_obj_new_int_from_uint(value);
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_bytes(&z, big_endian, len, buf);
    return ql_obj_int_from_mpz(&z);
}

void ql_obj_int_to_bytes(ql_obj_t o, bool big_endian, bool is_signed, size_t len, byte *buf) {
    int_operand_t operand;
    const mpz_t *z = int_as_mpz(o, &operand);
    // The bytes are written before the range is judged, so buf may already hold data when the
    // exception is raised.
    bool fits = mpz_as_bytes(z, big_endian, is_signed, len, buf);
    // A negative value is refused for unsigned output whatever mpz_as_bytes reports about its
    // size.
    if (!fits || (!is_signed && mpz_is_neg(z))) {
        ql_raise_OverflowError_varg(QL_ERROR_TEXT("value must fit in %d byte(s)"), (int)len);
    }
}

// ---- operators -------------------------------------------------------------------------------

ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o) {
    int_operand_t buf;
    const mpz_t *z = int_as_mpz(o, &buf);
    int_result_t result_buf;
    // The cases that return early leave result untouched on its stack digits, so they have nothing
    // to release.
    mpz_t *result = int_result_init(&result_buf);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(!mpz_is_zero(z));
        case QL_UNARY_OP_HASH:
            // Small ints hash to themselves; the low bits of a big one,
            // reduced to a small int.
            return ql_obj_is_small_int(o) ? o : ql_obj_new_small_int(mpz_hash(z));
        case QL_UNARY_OP_POSITIVE:
        case QL_UNARY_OP_INT_MAYBE:
            // A bool turns into a plain int here, so +True is 1. An int is returned as the same
            // object.
            return ql_obj_is_bool(o) ? ql_obj_new_small_int(o == QL_CONST_TRUE) : o;
        case QL_UNARY_OP_FLOAT_MAYBE:
            return ql_obj_new_float(mpz_as_float(z));
        case QL_UNARY_OP_NEGATIVE:
            // Negating the lowest small int leaves the small range, so the shared exit through
            // ql_obj_int_from_mpz decides which form the result takes.
            mpz_neg_inpl(result, z);
            break;
        case QL_UNARY_OP_INVERT:
            mpz_not_inpl(result, z);
            break;
        case QL_UNARY_OP_ABS:
            mpz_abs_inpl(result, z);
            break;
        default:
            return QL_OBJ_VOID;
    }
    return ql_obj_int_from_mpz(result);
}

static bool is_sequence(ql_obj_t o) {
    return ql_obj_is_str(o) || ql_obj_is_exact_type(o, &ql_type_bytes) || ql_obj_is_exact_type(o, &ql_type_tuple) ||
           ql_obj_is_exact_type(o, &ql_type_list);
}

QL_NORETURN static void raise_negative_shift() {
    ql_raise_ValueError(QL_ERROR_TEXT("negative shift count"));
}

// The shift count of rhs: non-negative; *huge when it exceeds a machine
// word (only a right shift can take that).
static size_t shift_count(const mpz_t *count, bool *huge) {
    if (mpz_is_neg(count)) {
        raise_negative_shift();
    }
    // When *huge is set the returned count has no meaning, so callers must test the flag before
    // they use it.
    ql_uint_t n;
    *huge = !mpz_as_uint_checked(count, &n);
    return n;
}

// The operators from OR to MULTIPLY that are one mpz routine (the shifts
// need more).
typedef void (*mpz_binary_fun_t)(mpz_t *dest, const mpz_t *a, const mpz_t *b);
// Indexed by op minus QL_BINARY_OP_OR, so the entries must follow the order of the operator enum.
// The two null entries stand at the shifts and send them on to the switch in int_int_binary_op.
static constexpr mpz_binary_fun_t direct_ops[] = {
    mpz_or_inpl, mpz_xor_inpl, mpz_and_inpl, nullptr, nullptr, mpz_add_inpl, mpz_sub_inpl, mpz_mul_inpl,
};
// Catches a change in the number of operators in this range, but not a change in their order.
static_assert(QL_BINARY_OP_MULTIPLY - QL_BINARY_OP_OR + 1 == QL_ARRAY_SIZE(direct_ops));

// o as a 64-bit machine integer: false when o is not an integer operand or
// its magnitude is 2^63 or more.
static inline bool int_as_ll(ql_obj_t o, long long *value) {
    if (ql_obj_is_small_int(o)) {
        *value = ql_obj_small_int_value(o);
        return true;
    }
    if (ql_obj_is_bool(o)) {
        *value = o == QL_CONST_TRUE;
        return true;
    }
    if (!ql_obj_is_exact_type(o, &ql_type_int)) {
        return false;
    }
    const mpz_t *z = big_mpz(o);
    // The magnitude in two 32-bit halves (64-bit shifts cost more on the
    // targets than the halves).
    const mpz_dig_t *d = z->dig;
    uint32_t lo, hi;
    switch (z->len) {
        case 2:
            hi = 0;
            break;
        case 3:
            hi = d[2];
            break;
        case 4:
            hi = d[2] | (uint32_t)d[3] << MPZ_DIG_SIZE;
            break;
        default:
            return false; // a big int has at least two digits
    }
    // The cast before the shift matters: a 16-bit digit would be promoted to signed int, and a set
    // top bit would then be shifted into its sign.
    lo = d[0] | (uint32_t)d[1] << MPZ_DIG_SIZE;
    // Bit 31 of hi is bit 63 of the magnitude. Refusing it rules out -2^63 as well, which keeps
    // the negation below and the later division by -1 from overflowing.
    if (hi >> 31) {
        return false;
    }
    unsigned long long mag = (unsigned long long)hi << 32 | lo;
    *value = z->neg ? -(long long)mag : (long long)mag;
    return true;
}

// The arithmetic operators on operands that fit a 64-bit machine integer,
// as the big ints of loops that count or sum mostly do: QL_OBJ_VOID when
// the result does not fit too (or the divisor is zero), and the mpz routines
// take over.
static ql_obj_t int_ll_binary_op(ql_binary_op_t op, long long x, long long y) {
    long long r;
    switch (op) {
        case QL_BINARY_OP_ADD:
            // The builtin computes the sum and reports whether it fits in r. On overflow r is
            // dropped and the caller repeats the operation with mpz.
            return __builtin_add_overflow(x, y, &r) ? QL_OBJ_VOID : ql_obj_new_int_from_ll(r);
        case QL_BINARY_OP_SUBTRACT:
            return __builtin_sub_overflow(x, y, &r) ? QL_OBJ_VOID : ql_obj_new_int_from_ll(r);
        case QL_BINARY_OP_MULTIPLY:
            return __builtin_mul_overflow(x, y, &r) ? QL_OBJ_VOID : ql_obj_new_int_from_ll(r);
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_DIVMOD: {
            // Only the mpz path raises ZeroDivisionError, so a zero divisor is passed on to it.
            if (y == 0) {
                return QL_OBJ_VOID;
            }
            // |x| < 2^63, so the quotient cannot overflow; floor semantics
            // from the truncating ones.
            long long q = x / y;
            long long m = x % y;
            // C++ truncates toward zero, while Python's remainder takes the divisor's sign. For -7
            // and 2, q is -3 and m is -1; the signs differ, so they become -4 and 1. An exact
            // division has m equal to 0 and needs no change.
            if (m != 0 && (m < 0) != (y < 0)) {
                m += y;
                q -= 1;
            }
            if (op == QL_BINARY_OP_FLOOR_DIVIDE) {
                return ql_obj_new_int_from_ll(q);
            }
            if (op == QL_BINARY_OP_MODULO) {
                return ql_obj_new_int_from_ll(m);
            }
            ql_obj_t items[2] = {ql_obj_new_int_from_ll(q), ql_obj_new_int_from_ll(m)};
            return ql_obj_new_tuple(2, items);
        }
        default:
            return QL_OBJ_VOID;
    }
}

// Both operands are integers; op is a plain (not in-place, not reflected)
// operator.
static ql_obj_t int_int_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    int_operand_t lbuf, rbuf;
    const mpz_t *a = int_as_mpz(lhs, &lbuf);
    const mpz_t *b = int_as_mpz(rhs, &rbuf);
    int_result_t result_buf;
    mpz_t *result = int_result_init(&result_buf);
    // The range test must come first, as it guards the table index.
    if (op >= QL_BINARY_OP_OR && op <= QL_BINARY_OP_MULTIPLY && direct_ops[op - QL_BINARY_OP_OR]) {
        direct_ops[op - QL_BINARY_OP_OR](result, a, b);
        return ql_obj_int_from_mpz(result);
    }
    switch (op) {
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(mpz_cmp(a, b) < 0);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(mpz_cmp(a, b) > 0);
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(mpz_cmp(a, b) == 0);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(mpz_cmp(a, b) <= 0);
        case QL_BINARY_OP_MORE_EQUAL:
            return ql_obj_new_bool(mpz_cmp(a, b) >= 0);
        case QL_BINARY_OP_NOT_EQUAL:
            return ql_obj_new_bool(mpz_cmp(a, b) != 0);
        case QL_BINARY_OP_LSHIFT: {
            bool huge;
            size_t n = shift_count(b, &huge);
            // Zero shifted left by any count is still zero, so a huge count is an error only for a
            // non-zero value. For zero the shift below then runs with a count of 0.
            if (huge && !mpz_is_zero(a)) {
                ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("overflow converting long int to machine word"));
            }
            mpz_shl_inpl(result, a, huge ? 0 : n);
            break;
        }
        case QL_BINARY_OP_RSHIFT: {
            bool huge;
            size_t n = shift_count(b, &huge);
            if (huge) {
                // Shifting out every bit rounds toward minus infinity, which leaves -1 for a
                // negative value and 0 for the rest.
                return ql_obj_new_small_int(mpz_is_neg(a) ? -1 : 0);
            }
            mpz_shr_inpl(result, a, n);
            break;
        }
        case QL_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(b)) {
                ql_raise_ZeroDivisionError();
            }
            // Each operand is rounded to a float before the division, so ints with more bits than
            // the float's precision lose their low bits here.
            return ql_obj_new_float(mpz_as_float(a) / mpz_as_float(b));
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(b)) {
                ql_raise_ZeroDivisionError();
            }
            mpz_t rem;
            // rem is not tied to stack digits, so each path below must either deinit it or hand it
            // to ql_obj_int_from_mpz, which consumes it. The same goes for result, which may have
            // grown.
            mpz_init_zero(&rem);
            mpz_divmod_inpl(result, &rem, a, b);
            if (op == QL_BINARY_OP_FLOOR_DIVIDE) {
                mpz_deinit(&rem);
                break;
            }
            if (op == QL_BINARY_OP_MODULO) {
                mpz_deinit(result);
                return ql_obj_int_from_mpz(&rem);
            }
            ql_obj_t items[2] = {ql_obj_int_from_mpz(result), ql_obj_int_from_mpz(&rem)};
            return ql_obj_new_tuple(2, items);
        }
        case QL_BINARY_OP_POWER:
            // A negative exponent gives a fraction in general, so the float operator takes over: 2
            // ** -1 is 0.5.
            if (mpz_is_neg(b)) {
                return ql_obj_float_binary_op(op, mpz_as_float(a), ql_obj_new_float(mpz_as_float(b)));
            }
            mpz_pow_inpl(result, a, b);
            break;
        default:
            return QL_OBJ_VOID;
    }
    return ql_obj_int_from_mpz(result);
}

ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Ints are immutable, so an in-place operator is just the plain one returning a new object.
    // The subtraction needs both groups of the enum to list their operators in the same order.
    if (op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER) {
        op = (ql_binary_op_t)(op + (QL_BINARY_OP_OR - QL_BINARY_OP_INPLACE_OR));
    }
    long long x, y;
    // The fast path for two integers. Reflected operators fall outside this range, and a
    // QL_OBJ_VOID result means that the general path below must do the work.
    if (op >= QL_BINARY_OP_ADD && op <= QL_BINARY_OP_DIVMOD && int_as_ll(lhs, &x) && int_as_ll(rhs, &y)) {
        ql_obj_t result = int_ll_binary_op(op, x, y);
        if (result != QL_OBJ_VOID) {
            return result;
        }
    }
    if (ql_obj_is_float(rhs)) {
        return ql_obj_float_binary_op(op, operand_as_float(lhs), rhs);
    }
    if (QUILLON_PY_BUILTINS_COMPLEX && ql_obj_is_exact_type(rhs, &ql_type_complex)) {
        return ql_obj_complex_binary_op(op, operand_as_float(lhs), 0, rhs);
    }
    if (op == QL_BINARY_OP_MULTIPLY && is_sequence(rhs)) {
        // Operands are swapped so that the sequence's own type handles it: 3 * "ab" is run as "ab"
        // * 3.
        return ql_binary_op(QL_BINARY_OP_MULTIPLY, rhs, lhs); // the sequence's repetition
    }
    if (!is_int(rhs)) {
        return QL_OBJ_VOID;
    }
    // A reflected operator has its operands in reverse, so they are swapped back: reflected
    // subtraction with lhs 3 and rhs 10 computes 10 - 3 = 7.
    if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
        return int_int_binary_op((ql_binary_op_t)(op - (QL_BINARY_OP_REVERSE_OR - QL_BINARY_OP_OR)), rhs, lhs);
    }
    return int_int_binary_op(op, lhs, rhs);
}

// ---- method table --------------------------------------------------------------------------

static bool is_byteorder(ql_obj_t byteorder, qstr name) {
    // Compares by value, so a string built at run time matches as well as an interned one.
    return ql_obj_equal(byteorder, ql_obj_new_qstr(name));
}

static QL_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, ql_obj_int_bit_length);

// from_bytes(bytes, byteorder="big", *, signed=False); args[0] is the class.
static ql_obj_t int_from_bytes(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    // These indexes must stay in the order of the allowed table, since vals is filled in that
    // order.
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const ql_arg_t allowed[] = {
        {QL_QSTR_bytes, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_byteorder, QL_ARG_OBJ, {.u_rom_obj = ql_obj_new_qstr(QL_QSTR_big)}},
        {QL_QSTR_signed, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed)];
    // Skips args[0], the class, so that the table describes only what the caller wrote.
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, QL_ARRAY_SIZE(allowed), allowed, vals);
    ql_obj_t byteorder = vals[ARG_byteorder].u_obj;
    bool big_endian = is_byteorder(byteorder, QL_QSTR_big);
    // An order that is neither "big" nor "little" is an error here, which is stricter than
    // int_to_bytes below.
    if (!big_endian && !is_byteorder(byteorder, QL_QSTR_little)) {
        ql_arg_error_invalid(QL_QSTR_byteorder);
    }
    if (vals[ARG_signed].u_bool) {
        ql_raise_NotImplementedError_varg(QL_ERROR_TEXT("%q=%q"), QL_QSTR_signed, QL_QSTR_True);
    }
    ql_buffer_info_t buf;
    // Raises if the argument offers no readable buffer. The bytes are read in place, without a
    // copy.
    ql_get_buffer_raise(vals[ARG_bytes].u_obj, &buf, QL_BUFFER_READ);
    return ql_obj_int_from_bytes(big_endian, buf.len, (const byte *)buf.buf);
}
// The 1 is the minimum count of positional arguments and covers the class, which the classmethod
// wrapper below supplies. A missing bytes argument is left for ql_arg_parse_all to report.
static QL_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
static QL_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

// to_bytes(length=1, byteorder="big", *, signed=False); any byteorder but
// "little" writes big-endian.
static ql_obj_t int_to_bytes(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const ql_arg_t allowed[] = {
        {QL_QSTR_length, QL_ARG_INT, {.u_int = 1}},
        {QL_QSTR_byteorder, QL_ARG_OBJ, {.u_rom_obj = ql_obj_new_qstr(QL_QSTR_big)}},
        {QL_QSTR_signed, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed)];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, QL_ARRAY_SIZE(allowed), allowed, vals);
    // The length must be checked while still signed, because the cast to size_t would turn -1 into
    // a huge size.
    if (vals[ARG_length].u_int < 0) {
        ql_raise_ValueError(nullptr);
    }
    size_t len = (size_t)vals[ARG_length].u_int;
    bool big_endian = !is_byteorder(vals[ARG_byteorder].u_obj, QL_QSTR_little);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    // Writes straight into the vstr's buffer, which has exactly len bytes. A value that does not
    // fit raises from in there, so no bytes object is made.
    ql_obj_int_to_bytes(args[0], big_endian, vals[ARG_signed].u_bool, len, (byte *)vstr.buf);
    return ql_obj_new_bytes_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const ql_rom_map_elem_t int_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_bit_length), QL_OBJ_FROM_PTR(&int_bit_length_obj)},
    {ql_obj_new_qstr(QL_QSTR_from_bytes), QL_OBJ_FROM_PTR(&int_from_bytes_obj)},
    {ql_obj_new_qstr(QL_QSTR_to_bytes), QL_OBJ_FROM_PTR(&int_to_bytes_obj)},
};
static QL_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

// Connects the functions above to the runtime: calling int reaches int_make_new, operators go
// through the unary_op and binary_op slots, and named methods are found in int_locals_dict.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_int, QL_QSTR_int, QL_TYPE_FLAG_JSON, make_new, int_make_new, print, int_print,
                         unary_op, ql_obj_int_unary_op, binary_op, ql_obj_int_binary_op, locals_dict,
                         &int_locals_dict);
