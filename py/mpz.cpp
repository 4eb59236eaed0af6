// Arbitrary-precision integers: sign and magnitude, 16-bit digits.
#include "py/mpz.h"

#include <bit>
#include <math.h>
#include <string.h>

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "py/mem.h"
#include "py/pending.h"
#include "py/runtime_raise.h"

// ---- magnitudes: digit arrays, least significant first ----------------------------------

static size_t mpn_norm(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        len--;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Two adjacent digits read as one 32-bit number, low digit first, which is
// how a little-endian machine lays them out: the loops below take two
// digits a step with the carries in 64-bit sums.  memcpy keeps the accesses
// legal at any alignment.
static_assert(std::endian::native == std::endian::little, "digit pairs are read as words");

static inline uint32_t mpn_pair(const mpz_dig_t *d) {
    uint32_t v;
    memcpy(&v, d, sizeof(v));
    return v;
}

static inline void mpn_set_pair(mpz_dig_t *d, uint32_t v) {
    memcpy(d, &v, sizeof(v));
}

// out = a + b with alen >= blen; out has room for alen + 1 digits and may be
// a or b.  Returns the length.
static size_t mpn_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t carry = 0; // 0 or 1
    size_t i = blen & ~(size_t)1;
    // Pointers run over the pairs, and the carries come from 32-bit
    // comparisons: the 32-bit targets have few registers.
    mpz_dig_t *po = out;
    for (const mpz_dig_t *pa = a, *pb = b, *end = b + i; pb != end; pa += 2, pb += 2, po += 2) {
        uint32_t x = mpn_pair(pa);
        uint32_t sum = x + mpn_pair(pb);
        uint32_t with_carry = sum + carry;
        mpn_set_pair(po, with_carry);
        carry = (sum < x) | (with_carry < sum);
    }
    for (; i < blen; i++) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i + 2 <= alen; i += 2) {
        uint64_t t = (uint64_t)mpn_pair(a + i) + carry;
        mpn_set_pair(out + i, (uint32_t)t);
        carry = (uint32_t)(t >> 32);
    }
    for (; i < alen; i++) {
        carry += a[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    out[alen] = (mpz_dig_t)carry;
    return alen + (carry != 0);
}

// out = a - b with a >= b; out may be a or b.  Returns the normalised length.
static size_t mpn_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    int32_t borrow = 0; // 0 or -1
    size_t i = 0;
    for (; i + 2 <= blen; i += 2) {
        int64_t t = (int64_t)mpn_pair(a + i) - mpn_pair(b + i) + borrow;
        mpn_set_pair(out + i, (uint32_t)t);
        borrow = (int32_t)(t >> 32);
    }
    for (; i < blen; i++) {
        int32_t d = (int32_t)a[i] - b[i] + borrow;
        out[i] = (mpz_dig_t)d;
        borrow = d >> MPZ_DIG_SIZE;
    }
    for (; i + 2 <= alen; i += 2) {
        int64_t t = (int64_t)mpn_pair(a + i) + borrow;
        mpn_set_pair(out + i, (uint32_t)t);
        borrow = (int32_t)(t >> 32);
    }
    for (; i < alen; i++) {
        int32_t d = (int32_t)a[i] + borrow;
        out[i] = (mpz_dig_t)d;
        borrow = d >> MPZ_DIG_SIZE;
    }
    return mpn_norm(out, alen);
}

// The check point of the long loops (products, quotients, conversions to
// and from text): background work runs, so that a long operation does not
// starve it, and a pending exception (Ctrl-C) is raised.  A jump from here
// leaves only the result being built half done; the operands are intact.
static void mpn_checkpoint() {
    background_callback_run_all();
    if (ql_hal_is_interrupted()) {
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// out (n digits) += x * m for a one-digit m, the carry running on from
// out[xlen] while it lasts.
static void mpn_addmul_dig(mpz_dig_t *out, size_t n, const mpz_dig_t *x, size_t xlen, mpz_dig_t m) {
    uint32_t carry = 0; // below 2^16: (2^32 - 1) * (2^16 - 1) + 2 * (2^32 - 1) < 2^48
    size_t i = 0;
    for (; i + 2 <= xlen; i += 2) {
        uint64_t t = (uint64_t)mpn_pair(x + i) * m + mpn_pair(out + i) + carry;
        mpn_set_pair(out + i, (uint32_t)t);
        carry = (uint32_t)(t >> 32);
    }
    for (; i < xlen; i++) {
        carry += (mpz_dbl_dig_t)x[i] * m + out[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; carry != 0 && i < n; i++) {
        carry += out[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
}

// out (zeroed, alen + blen digits, distinct from both) = a * b, with a
// check point after every row.  The even-length low parts multiply two
// digits by two digits (a 64-bit product and sum per step); a's and b's odd
// top digits, if any, add their rows one digit at a time.
static size_t mpn_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    size_t n = alen + blen;
    size_t even_a = alen & ~(size_t)1;
    size_t even_b = blen & ~(size_t)1;
    for (size_t j = 0; j < even_b; j += 2) {
        uint32_t m = mpn_pair(b + j);
        uint32_t carry = 0;
        for (size_t i = 0; m != 0 && i < even_a; i += 2) {
            // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
            uint64_t t = (uint64_t)mpn_pair(a + i) * m + mpn_pair(out + i + j) + carry;
            mpn_set_pair(out + i + j, (uint32_t)t);
            carry = (uint32_t)(t >> 32);
        }
        mpn_set_pair(out + even_a + j, carry); // no earlier row reached here
        mpn_checkpoint();
    }
    if (alen & 1) {
        mpn_addmul_dig(out + even_a, n - even_a, b, even_b, a[even_a]);
    }
    if (blen & 1) {
        mpn_addmul_dig(out + even_b, n - even_b, a, alen, b[even_b]);
        mpn_checkpoint();
    }
    return mpn_norm(out, n);
}

// d = d + 1 in place (room for len + 1 digits); returns the length.
static size_t mpn_increment(mpz_dig_t *d, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (++d[i] != 0) {
            return len;
        }
    }
    d[len] = 1;
    return len + 1;
}

// d = d * mul + add in place (room for len + 1 digits); returns the length.
static size_t mpn_mul_dig_add_dig(mpz_dig_t *d, size_t len, mpz_dig_t mul, mpz_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t i = 0; i < len; i++) {
        carry += (mpz_dbl_dig_t)d[i] * mul;
        d[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    d[len] = (mpz_dig_t)carry;
    return len + (carry != 0);
}

// d = d / div in place; returns the remainder.
static mpz_dig_t mpn_div_dig(mpz_dig_t *d, size_t len, mpz_dig_t div) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = len; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | d[i];
        d[i] = (mpz_dig_t)(rem / div);
        rem %= div;
    }
    return (mpz_dig_t)rem;
}

// Whether any of the lowest n bits is set.
static bool mpn_any_low_bits(const mpz_dig_t *d, size_t len, size_t n) {
    size_t whole = n / MPZ_DIG_SIZE;
    for (size_t i = 0; i < whole && i < len; i++) {
        if (d[i]) {
            return true;
        }
    }
    unsigned part = n % MPZ_DIG_SIZE;
    return part && whole < len && (d[whole] & ((1u << part) - 1));
}

// ---- digit storage ------------------------------------------------------------------------

static mpz_dig_t *mpz_new_digits(size_t n) {
    if (n >= ((size_t)1 << 30)) {
        m_malloc_fail(SIZE_MAX);
    }
    return (mpz_dig_t *)m_malloc_without_collect(m_array_bytes(n, sizeof(mpz_dig_t)));
}

static void mpz_free_digits(mpz_t *z) {
    if (!z->fixed_dig && z->dig) {
        m_del(mpz_dig_t, z->dig, z->alloc);
    }
}

// Makes room for need digits, keeping the current ones.  A borrowed array
// is never grown: its digits move to a fresh heap block.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need <= z->alloc) {
        return;
    }
    mpz_dig_t *dig = mpz_new_digits(need);
    if (z->len) {
        memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
    }
    mpz_free_digits(z);
    z->dig = dig;
    z->alloc = need;
    z->fixed_dig = 0;
}

// Installs a fresh heap array as z's digits.
static void mpz_take_digits(mpz_t *z, mpz_dig_t *dig, size_t alloc, size_t len, bool neg) {
    mpz_free_digits(z);
    z->dig = dig;
    z->alloc = alloc;
    z->fixed_dig = 0;
    z->len = len;
    z->neg = neg && len != 0;
}

// ---- life cycle ------------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_deinit(mpz_t *z) {
    mpz_free_digits(z);
    mpz_init_zero(z);
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

static void mpz_set_magnitude(mpz_t *z, unsigned long long mag, bool neg) {
    mpz_need_dig(z, mag >> 32 ? MPZ_NUM_DIG_FOR_LL : MPZ_NUM_DIG_FOR_INT);
    size_t len = 0;
    while (mag) {
        z->dig[len++] = (mpz_dig_t)mag;
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = len;
    z->neg = neg && len != 0;
}

void mpz_set_from_int(mpz_t *z, ql_int_t val) {
    mpz_set_magnitude(z, val < 0 ? 0 - (ql_uint_t)val : (ql_uint_t)val, val < 0);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    bool neg = is_signed && val < 0;
    unsigned long long mag = neg ? 0 - (unsigned long long)val : (unsigned long long)val;
    mpz_set_magnitude(z, mag, neg);
}

void mpz_set_from_float(mpz_t *z, ql_float_t f) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    int exp = (int)((bits >> 23) & 0xFF);
    bool neg = (bits >> 31) != 0;
    if (exp < 127) { // |f| < 1
        mpz_set_from_int(z, 0);
        return;
    }
    // f = mant * 2^(exp - 150)
    uint32_t mant = (bits & 0x7FFFFF) | 0x800000;
    int shift = exp - 150;
    if (shift < 0) {
        mpz_set_magnitude(z, mant >> -shift, neg);
    } else {
        mpz_set_magnitude(z, mant, neg);
        mpz_shl_inpl(z, z, (size_t)shift);
    }
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    mpz_set_from_int(z, 0);
    size_t i = 0;
    for (; i < len; i++) {
        if (str[i] == '_') {
            continue;
        }
        int d = mpz_digit_value(str[i]);
        if (d >= (int)base) {
            break;
        }
        if ((i & 0xFFF) == 0xFFF) {
            mpn_checkpoint();
        }
        mpz_need_dig(z, z->len + 1);
        z->len = mpn_mul_dig_add_dig(z->dig, z->len, (mpz_dig_t)base, (mpz_dig_t)d);
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    size_t ndig = (len + 1) / 2;
    mpz_set_from_int(z, 0);
    mpz_need_dig(z, ndig);
    memset(z->dig, 0, ndig * sizeof(mpz_dig_t));
    for (size_t i = 0; i < len; i++) {
        byte b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= (mpz_dig_t)(b << (8 * (i % 2)));
    }
    z->len = mpn_norm(z->dig, ndig);
    z->neg = 0;
}

// ---- queries -----------------------------------------------------------------------------------

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * MPZ_DIG_SIZE + (size_t)std::bit_width((unsigned)z->dig[z->len - 1]);
}

// ---- arithmetic --------------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !dest->neg;
}

// dest = |a| + |b| or |a| - |b| with the sign of the larger magnitude;
// b_neg is b's sign as the operation sees it.
static void mpz_add_signed(mpz_t *dest, const mpz_t *a, const mpz_t *b, bool b_neg) {
    bool a_neg = a->neg;
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        bool tn = a_neg;
        a_neg = b_neg;
        b_neg = tn;
    }
    // a now has the larger magnitude; reading through the records after the
    // resize keeps aliases of dest valid.
    mpz_need_dig(dest, a->len + 1);
    size_t len;
    if (a_neg == b_neg) {
        len = mpn_add(dest->dig, a->dig, a->len, b->dig, b->len);
    } else {
        len = mpn_sub(dest->dig, a->dig, a->len, b->dig, b->len);
    }
    dest->len = len;
    dest->neg = a_neg && len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_add_signed(dest, a, b, b->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_add_signed(dest, a, b, b->len != 0 && !b->neg);
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -z - 1 = -(z + 1)
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_add_inpl(dest, z, &one);
    dest->neg = dest->len != 0 && !dest->neg;
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    if (z->len == 0 || n == 0) {
        mpz_set(dest, z);
        return;
    }
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned part = n % MPZ_DIG_SIZE;
    size_t zlen = z->len;
    bool neg = z->neg;
    mpz_need_dig(dest, zlen + whole + 1);
    const mpz_dig_t *src = z == dest ? dest->dig : z->dig;
    mpz_dig_t *out = dest->dig;
    // From the top down, so that dest may be z.
    mpz_dig_t carry = 0;
    for (size_t i = zlen; i-- > 0;) {
        mpz_dbl_dig_t d = (mpz_dbl_dig_t)src[i] << part;
        out[i + whole + 1] = (mpz_dig_t)(carry | (d >> MPZ_DIG_SIZE));
        carry = (mpz_dig_t)d;
    }
    out[whole] = carry;
    memset(out, 0, whole * sizeof(mpz_dig_t));
    dest->len = mpn_norm(out, zlen + whole + 1);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned part = n % MPZ_DIG_SIZE;
    bool neg = z->neg;
    // A negative number rounds towards minus infinity: one more in
    // magnitude when a 1 bit falls off.
    bool round_up = neg && mpn_any_low_bits(z->dig, z->len, n);
    if (whole >= z->len) {
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    mpz_set(dest, z);
    size_t len = dest->len - whole;
    mpz_dig_t *d = dest->dig;
    for (size_t i = 0; i < len; i++) {
        mpz_dbl_dig_t v = d[i + whole];
        if (i + whole + 1 < dest->len) {
            v |= (mpz_dbl_dig_t)d[i + whole + 1] << MPZ_DIG_SIZE;
        }
        d[i] = (mpz_dig_t)(v >> part);
    }
    dest->len = mpn_norm(d, len);
    if (round_up) {
        mpz_need_dig(dest, dest->len + 1);
        dest->len = mpn_increment(dest->dig, dest->len);
    }
    dest->neg = neg && dest->len != 0;
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    if (a->len == 0 || b->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // One row per digit of the shorter operand: fewer, longer rows.
    if (a->len < b->len) {
        const mpz_t *t = a;
        a = b;
        b = t;
    }
    size_t alloc = a->len + b->len;
    bool neg = a->neg != b->neg;
    if (dest->alloc >= alloc && dest->dig != a->dig && dest->dig != b->dig) {
        // dest has room and is neither operand: the product goes there.
        memset(dest->dig, 0, alloc * sizeof(mpz_dig_t));
        dest->len = mpn_mul(dest->dig, a->dig, a->len, b->dig, b->len);
        dest->neg = neg;
        return;
    }
    mpz_dig_t *out = mpz_new_digits(alloc); // zeroed, and never an operand
    size_t len = mpn_mul(out, a->dig, a->len, b->dig, b->len);
    mpz_take_digits(dest, out, alloc, len, neg);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp) {
    mpz_t x, n;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_set(&x, base);
    mpz_set(&n, exp);
    mpz_set_from_int(dest, 1);
    if (x.len == 0 && n.len != 0) {
        mpz_set_from_int(dest, 0);
    }
    while (n.len != 0 && x.len != 0) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(dest, dest, &x);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len != 0) {
            mpz_mul_inpl(&x, &x, &x);
        }
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod) {
    mpz_t x, n, m;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_zero(&m);
    mpz_set(&m, mod);
    mpz_set(&n, exp);
    mpz_divmod_inpl(nullptr, &x, base, &m);
    mpz_t one;
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_divmod_inpl(nullptr, dest, &one, &m);
    while (n.len != 0) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(dest, dest, &x);
            mpz_divmod_inpl(nullptr, dest, dest, &m);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len != 0) {
            mpz_mul_inpl(&x, &x, &x);
            mpz_divmod_inpl(nullptr, &x, &x, &m);
        }
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&m);
}

// Truncating division of magnitudes: num = quo * den + rem with
// 0 <= rem < den.  The results are fresh arrays (quo of nlen - dlen + 1
// digits, rem of dlen digits); den is not zero and nlen >= dlen.
static void mpn_divmod(const mpz_dig_t *num, size_t nlen, const mpz_dig_t *den, size_t dlen, mpz_dig_t *quo,
                       mpz_dig_t *rem, size_t *quo_len, size_t *rem_len) {
    size_t qlen = nlen - dlen + 1;
    if (dlen == 1) {
        memcpy(quo, num, nlen * sizeof(mpz_dig_t));
        rem[0] = mpn_div_dig(quo, nlen, den[0]);
        *quo_len = mpn_norm(quo, qlen);
        *rem_len = mpn_norm(rem, 1);
        return;
    }
    // Normalise: shift both so that the divisor's top digit has its high
    // bit set, which makes each estimated quotient digit at most 2 too big.
    unsigned s = (unsigned)std::countl_zero((mpz_dig_t)den[dlen - 1]);
    mpz_dig_t *dn = mpz_new_digits(dlen);
    mpz_dig_t *un = mpz_new_digits(nlen + 1);
    for (size_t i = dlen; i-- > 0;) {
        mpz_dbl_dig_t v = (mpz_dbl_dig_t)den[i] << s;
        if (i > 0) {
            v |= (mpz_dbl_dig_t)den[i - 1] << s >> MPZ_DIG_SIZE;
        }
        dn[i] = (mpz_dig_t)v;
    }
    un[nlen] = (mpz_dig_t)(((mpz_dbl_dig_t)num[nlen - 1] << s) >> MPZ_DIG_SIZE);
    for (size_t i = nlen; i-- > 0;) {
        mpz_dbl_dig_t v = (mpz_dbl_dig_t)num[i] << s;
        if (i > 0) {
            v |= (mpz_dbl_dig_t)num[i - 1] << s >> MPZ_DIG_SIZE;
        }
        un[i] = (mpz_dig_t)v;
    }
    const mpz_dbl_dig_t B = (mpz_dbl_dig_t)1 << MPZ_DIG_SIZE;
    for (size_t j = qlen; j-- > 0;) {
        if ((j & 0xFF) == 0) {
            mpn_checkpoint();
        }
        // Estimate from the top two remainder digits, then correct.
        mpz_dbl_dig_t top = ((mpz_dbl_dig_t)un[j + dlen] << MPZ_DIG_SIZE) | un[j + dlen - 1];
        mpz_dbl_dig_t qhat = top / dn[dlen - 1];
        mpz_dbl_dig_t rhat = top % dn[dlen - 1];
        while (qhat >= B || qhat * dn[dlen - 2] > ((rhat << MPZ_DIG_SIZE) | un[j + dlen - 2])) {
            qhat--;
            rhat += dn[dlen - 1];
            if (rhat >= B) {
                break;
            }
        }
        // Multiply and subtract.
        int64_t borrow = 0;
        for (size_t i = 0; i < dlen; i++) {
            int64_t t = (int64_t)un[i + j] - borrow - (int64_t)(qhat * dn[i] & MPZ_DIG_MASK);
            un[i + j] = (mpz_dig_t)t;
            borrow = (int64_t)((qhat * dn[i]) >> MPZ_DIG_SIZE) - (t >> MPZ_DIG_SIZE);
        }
        int64_t t = (int64_t)un[j + dlen] - borrow;
        un[j + dlen] = (mpz_dig_t)t;
        if (t < 0) {
            // The estimate was one too big: add the divisor back.
            qhat--;
            mpz_dbl_dig_t carry = 0;
            for (size_t i = 0; i < dlen; i++) {
                carry += (mpz_dbl_dig_t)un[i + j] + dn[i];
                un[i + j] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
            un[j + dlen] = (mpz_dig_t)(un[j + dlen] + carry);
        }
        quo[j] = (mpz_dig_t)qhat;
    }
    // Shift the remainder back.
    for (size_t i = 0; i < dlen; i++) {
        mpz_dbl_dig_t v = ((mpz_dbl_dig_t)un[i + 1] << MPZ_DIG_SIZE | un[i]) >> s;
        rem[i] = (mpz_dig_t)v;
    }
    m_del(mpz_dig_t, dn, dlen);
    m_del(mpz_dig_t, un, nlen + 1);
    *quo_len = mpn_norm(quo, qlen);
    *rem_len = mpn_norm(rem, dlen);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    bool lhs_neg = lhs->neg;
    bool rhs_neg = rhs->neg;
    mpz_t q, r, divisor;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_init_zero(&divisor);
    mpz_set(&divisor, rhs); // lhs and rhs may be quo or rem
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (c < 0) {
        mpz_set(&r, lhs);
    } else if (c == 0) {
        mpz_set_from_int(&q, 1);
    } else {
        size_t qalloc = lhs->len - rhs->len + 1;
        mpz_dig_t *qd = mpz_new_digits(qalloc);
        mpz_dig_t *rd = mpz_new_digits(rhs->len);
        size_t qlen, rlen;
        mpn_divmod(lhs->dig, lhs->len, rhs->dig, rhs->len, qd, rd, &qlen, &rlen);
        mpz_take_digits(&q, qd, qalloc, qlen, false);
        mpz_take_digits(&r, rd, rhs->len, rlen, false);
    }
    // Truncated: the remainder takes the dividend's sign.
    r.neg = lhs_neg && r.len != 0;
    if (lhs_neg != rhs_neg) {
        // Floor: one less, and the divisor added to a non-zero remainder.
        q.neg = q.len != 0;
        if (r.len != 0) {
            mpz_t one;
            mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
            mpz_sub_inpl(&q, &q, &one);
            mpz_add_inpl(&r, &r, &divisor);
        }
    }
    if (quo) {
        mpz_deinit(quo);
        *quo = q;
    } else {
        mpz_deinit(&q);
    }
    if (rem) {
        mpz_deinit(rem);
        *rem = r;
    } else {
        mpz_deinit(&r);
    }
    mpz_deinit(&divisor);
}

// Digit by digit over the two's-complement forms, converting negative
// operands (invert and add one) and a negative result back as it goes.
enum class mpz_bitwise_t { AND, OR, XOR };

static void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, mpz_bitwise_t op) {
    bool a_neg = a->neg;
    bool b_neg = b->neg;
    bool r_neg = op == mpz_bitwise_t::AND ? a_neg && b_neg : op == mpz_bitwise_t::OR ? a_neg || b_neg : a_neg != b_neg;
    size_t alen = a->len;
    size_t blen = b->len;
    size_t len = alen > blen ? alen : blen;
    mpz_need_dig(dest, len + 1); // after this, the operands' digits are read through their records
    const mpz_dig_t *ad = a->dig;
    const mpz_dig_t *bd = b->dig;
    mpz_dig_t *out = dest->dig;
    mpz_dbl_dig_t a_carry = 1, b_carry = 1, r_carry = 1;
    for (size_t i = 0; i < len; i++) {
        mpz_dbl_dig_t da = i < alen ? ad[i] : 0;
        mpz_dbl_dig_t db = i < blen ? bd[i] : 0;
        if (a_neg) {
            da = (~da & MPZ_DIG_MASK) + a_carry;
            a_carry = da >> MPZ_DIG_SIZE;
        }
        if (b_neg) {
            db = (~db & MPZ_DIG_MASK) + b_carry;
            b_carry = db >> MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_t r = op == mpz_bitwise_t::AND ? da & db : op == mpz_bitwise_t::OR ? da | db : da ^ db;
        r &= MPZ_DIG_MASK;
        if (r_neg) {
            r = (~r & MPZ_DIG_MASK) + r_carry;
            r_carry = r >> MPZ_DIG_SIZE;
        }
        out[i] = (mpz_dig_t)r;
    }
    // Above len a negative result is all ones: its magnitude gains the
    // carry (for example -(2^32 - 1) ^ 1 is -2^32).
    out[len] = (mpz_dig_t)(r_neg ? r_carry : 0);
    dest->len = mpn_norm(out, len + 1);
    dest->neg = r_neg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise(dest, a, b, mpz_bitwise_t::AND);
}
void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise(dest, a, b, mpz_bitwise_t::OR);
}
void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    mpz_bitwise(dest, a, b, mpz_bitwise_t::XOR);
}

// ---- conversions -------------------------------------------------------------------------------

static ql_uint_t mpz_low_word(const mpz_t *z) {
    ql_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    return v;
}

ql_int_t mpz_hash(const mpz_t *z) {
    return mpz_as_int_truncated(z);
}

ql_int_t mpz_as_int_truncated(const mpz_t *z) {
    ql_uint_t v = mpz_low_word(z);
    return (ql_int_t)(z->neg ? 0 - v : v);
}

bool mpz_as_int_checked(const mpz_t *z, ql_int_t *value) {
    if (z->len > MPZ_NUM_DIG_FOR_INT) {
        return false;
    }
    ql_uint_t v = mpz_low_word(z);
    if (v >> 31) {
        return false;
    }
    *value = z->neg ? -(ql_int_t)v : (ql_int_t)v;
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, ql_uint_t *value) {
    if (z->neg || z->len > MPZ_NUM_DIG_FOR_INT) {
        return false;
    }
    *value = mpz_low_word(z);
    return true;
}

// Bits [lo, lo + 32) of the magnitude.
static uint32_t mpz_bits_at(const mpz_t *z, size_t lo) {
    uint64_t v = 0;
    size_t first = lo / MPZ_DIG_SIZE;
    for (size_t k = 0; k < 3 && first + k < z->len; k++) {
        v |= (uint64_t)z->dig[first + k] << (MPZ_DIG_SIZE * k);
    }
    return (uint32_t)(v >> (lo % MPZ_DIG_SIZE));
}

ql_float_t mpz_as_float(const mpz_t *z) {
    size_t n = mpz_bit_length(z);
    ql_float_t f;
    if (n <= 24) {
        f = (ql_float_t)mpz_low_word(z); // exact
    } else if (n > 129) {
        f = INFINITY;
    } else {
        // The top 25 bits: 24 for the mantissa and the rounding bit; ties
        // (no other bit set below) go to the even mantissa.
        uint32_t top = mpz_bits_at(z, n - 25) & 0x1FFFFFF;
        uint32_t mant = top >> 1;
        if ((top & 1) && ((mant & 1) || mpn_any_low_bits(z->dig, z->len, n - 25))) {
            mant++;
        }
        f = ldexpf((ql_float_t)mant, (int)(n - 24));
    }
    return z->neg ? -f : f;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf) {
    if (len == 0) {
        return z->len == 0;
    }
    byte fill = z->neg ? 0xFF : 0x00;
    bool fits = true;
    unsigned carry = 1;
    size_t nbytes = z->len * 2;
    for (size_t i = 0; i < nbytes || i < len; i++) {
        byte b = fill;
        if (i < nbytes) {
            b = (byte)(z->dig[i / 2] >> (8 * (i % 2)));
            if (z->neg) {
                unsigned v = (byte)~b + carry;
                b = (byte)v;
                carry = v >> 8;
            }
        }
        if (i < len) {
            buf[big_endian ? len - 1 - i : i] = b;
        } else if (b != fill) {
            fits = false;
        }
    }
    // A signed form must also show the right sign in its top bit.
    if (as_signed && (buf[big_endian ? 0 : len - 1] >> 7) != (z->neg ? 1 : 0)) {
        fits = false;
    }
    return fits;
}

static size_t group_size(unsigned base) {
    return base == 10 ? 3 : 4;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    size_t bits_per_digit = (size_t)std::bit_width(base) - 1; // floor(log2(base))
    size_t ndigits = mpz_bit_length(z) / bits_per_digit + 1;
    size_t seps = comma ? ndigits / group_size(base) : 0;
    return ndigits + seps + (prefix ? strlen(prefix) : 0) + 3; // sign, NUL, spare
}

// The digits of a text, least significant first, with the separator put
// in front of every group after the first.
struct text_sink_t {
    char *s;
    size_t count;
    size_t group;
    char comma;
    char base_char;
};

static void text_put(text_sink_t *out, unsigned digit) {
    if (out->comma && out->count > 0 && out->count % out->group == 0) {
        *out->s++ = out->comma;
    }
    *out->s++ = (char)(digit < 10 ? '0' + digit : out->base_char + digit - 10);
    out->count++;
}

// The digits of r (below base ** n): all n of them, or (whole false) only
// up to its leading non-zero digit, at least one.
template <unsigned BASE>
static void text_put_chunk(text_sink_t *out, mpz_dbl_dig_t r, unsigned base, size_t n, bool whole) {
    if (BASE != 0) {
        base = BASE; // a constant divisor becomes a multiplication
    }
    for (size_t i = 0; i < n && (whole || r > 0 || i == 0); i++) {
        text_put(out, (unsigned)(r % base));
        r /= base;
    }
}

// Passes fused into one sweep over the digits: each divides by the chunk
// and hands its quotient digit straight to the next, so one sweep takes
// TEXT_CHUNKS chunks off the number.  The divisions of the different
// passes do not wait on each other, so a processor that overlaps work does
// them side by side.
inline constexpr size_t TEXT_CHUNKS = 4;

// Text of a non-zero magnitude in a base that is not a power of two: each
// chunk is the remainder of dividing by the largest power of the base that
// fits a digit.  BASE is the base when it is known at compile time (0
// otherwise).
template <unsigned BASE>
static void text_by_division(text_sink_t *out, mpz_dig_t *d, size_t len, unsigned base) {
    if (BASE != 0) {
        base = BASE;
    }
    mpz_dbl_dig_t chunk = base;
    size_t chunk_digits = 1;
    while (chunk * base <= MPZ_DIG_MASK) {
        chunk *= base;
        chunk_digits++;
    }
    size_t sweeps = 0;
    while (len) {
        if ((++sweeps & 0xFF) == 0) {
            mpn_checkpoint();
        }
        mpz_dbl_dig_t rem[TEXT_CHUNKS] = {};
        for (size_t i = len; i-- > 0;) {
            mpz_dbl_dig_t q = d[i];
            for (size_t k = 0; k < TEXT_CHUNKS; k++) {
                // rem[k] < chunk, so the quotient fits a digit.
                mpz_dbl_dig_t t = (rem[k] << MPZ_DIG_SIZE) | q;
                q = t / chunk;
                rem[k] = t - q * chunk;
            }
            d[i] = (mpz_dig_t)q;
        }
        len = mpn_norm(d, len);
        size_t top = TEXT_CHUNKS - 1;
        if (len == 0) {
            while (top > 0 && rem[top] == 0) {
                top--;
            }
        }
        for (size_t k = 0; k <= top; k++) {
            text_put_chunk<BASE>(out, rem[k], base, chunk_digits, len > 0 || k < top);
        }
    }
}

// Text of a non-zero magnitude in a base that is a power of two: the bits
// are read off directly.
static void text_by_bits(text_sink_t *out, const mpz_dig_t *d, size_t len, unsigned base) {
    unsigned bits = (unsigned)std::countr_zero(base);
    size_t total = (len - 1) * MPZ_DIG_SIZE + (size_t)std::bit_width((unsigned)d[len - 1]);
    for (size_t pos = 0; pos < total; pos += bits) {
        size_t i = pos / MPZ_DIG_SIZE;
        mpz_dbl_dig_t v = d[i];
        if (i + 1 < len) {
            v |= (mpz_dbl_dig_t)d[i + 1] << MPZ_DIG_SIZE;
        }
        text_put(out, (unsigned)(v >> (pos % MPZ_DIG_SIZE)) & (base - 1));
    }
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    text_sink_t out = {str, 0, group_size(base), comma, base_char};
    if (z->len == 0) {
        text_put(&out, 0);
    } else if ((base & (base - 1)) == 0) {
        text_by_bits(&out, z->dig, z->len, base);
    } else {
        // Divide a copy.  Machine-sized values copy to the stack, so that
        // printing them needs no heap.
        mpz_dig_t stack_dig[MPZ_NUM_DIG_FOR_LL];
        mpz_dig_t *d = z->len <= MPZ_NUM_DIG_FOR_LL ? stack_dig : mpz_new_digits(z->len);
        memcpy(d, z->dig, z->len * sizeof(mpz_dig_t));
        if (base == 10) {
            text_by_division<10>(&out, d, z->len, base);
        } else {
            text_by_division<0>(&out, d, z->len, base);
        }
        if (d != stack_dig) {
            m_del(mpz_dig_t, d, z->len);
        }
    }
    char *s = out.s;
    if (prefix) {
        for (size_t i = strlen(prefix); i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t n = (size_t)(s - str);
    for (size_t i = 0; i < n / 2; i++) {
        char t = str[i];
        str[i] = str[n - 1 - i];
        str[n - 1 - i] = t;
    }
    str[n] = '\0';
    return n;
}
