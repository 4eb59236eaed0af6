// The binary value codec (see binary.h).  Memory is read and written byte
// by byte or through memcpy, so elements of a view need not be aligned.
#include "py/binary.h"

#include <bit>
#include <cstring>

#include "py/objint.h"
#include "py/runtime_raise.h"

namespace {

struct code_size_t {
    char code;
    uint8_t size;
};

constexpr code_size_t code_sizes[] = {
    {QL_BYTEARRAY_TYPECODE, 1}, {'b', 1}, {'B', 1}, {'h', 2}, {'H', 2}, {'i', 4}, {'I', 4}, {'l', 4}, {'L', 4},
    {'q', 8}, {'Q', 8}, {'f', 4}, {'d', 8}, {'e', 2}, {'x', 1},
};

bool code_is_signed(char code) {
    return code > 'Z';
}

// The value of an integer argument as an int object (small or big); bools
// and objects with an integer value are accepted, anything else raises.
ql_obj_t int_value(ql_obj_t val) {
    if (ql_obj_is_small_int(val) || ql_obj_is_type(val, &ql_type_int)) {
        return val;
    }
    return ql_obj_new_int(ql_obj_get_int(val));
}

// The value is checked in a scratch buffer first, so a value that does not
// fit leaves the destination as it was.
void store_int(char code, size_t size, bool big_endian, byte *dest, ql_obj_t val) {
    byte scratch[8];
    ql_obj_int_to_bytes(int_value(val), big_endian, code_is_signed(code), size, scratch);
    memcpy(dest, scratch, size);
}

ql_obj_t load_int(char code, size_t size, bool big_endian, const byte *src) {
    long long v = ql_binary_get_int(size, code_is_signed(code), big_endian, src);
    if (code_is_signed(code)) {
        return ql_obj_new_int_from_ll(v);
    }
    return ql_obj_new_int_from_ull((unsigned long long)v);
}

} // namespace

size_t ql_binary_get_size(char struct_type, char code, size_t *align) {
    bool native = struct_type == '@';
    if (native || struct_type == '<' || struct_type == '>') {
        for (const code_size_t &entry : code_sizes) {
            if (entry.code == code && (native || code != QL_BYTEARRAY_TYPECODE)) {
                if (align) {
                    *align = native ? entry.size : 1;
                }
                return entry.size;
            }
        }
    }
    ql_raise_ValueError(QL_ERROR_TEXT("bad typecode"));
}

long long ql_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    int step = 1;
    if (!big_endian) {
        step = -1;
        src += size - 1;
    }
    unsigned long long val = is_signed && (*src & 0x80) ? ~0ULL : 0;
    for (size_t i = 0; i < size; i++, src += step) {
        val = (val << 8) | *src;
    }
    return (long long)val;
}

void ql_binary_set_int(size_t size, bool big_endian, byte *dest, ql_uint_t val) {
    for (size_t i = 0; i < size; i++, val >>= 8) {
        dest[big_endian ? size - 1 - i : i] = (byte)val;
    }
}

float ql_binary_half_to_float(uint16_t half) {
    uint32_t sign = (uint32_t)(half & 0x8000) << 16;
    int exp = (half >> 10) & 0x1f;
    uint32_t mant = half & 0x3ff;
    uint32_t bits;
    if (exp == 0x1f) {
        bits = sign | 0x7f800000 | (mant << 13);
    } else if (exp == 0 && mant == 0) {
        bits = sign;
    } else {
        if (exp == 0) {
            // Subnormal: shift the leading one up to the implicit position.
            exp = 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                exp--;
            }
            mant &= 0x3ff;
        }
        bits = sign | (uint32_t)(exp + 127 - 15) << 23 | (mant << 13);
    }
    return std::bit_cast<float>(bits);
}

uint16_t ql_binary_float_to_half(float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint16_t sign = (uint16_t)((bits >> 16) & 0x8000);
    int exp = (int)((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mant = bits & 0x7fffff;
    if (exp == 0xff - 127 + 15) {
        // Infinity stays infinity; a NaN keeps a nonzero (quiet) mantissa.
        return (uint16_t)(sign | 0x7c00 | (mant ? 0x200 | (mant >> 13) : 0));
    }
    if (exp >= 0x1f) {
        return (uint16_t)(sign | 0x7c00);
    }
    if (exp <= 0) {
        if (exp < -10) {
            return sign;
        }
        // Subnormal result: the mantissa with its implicit one, scaled to
        // units of 2^-24 and rounded half up; a carry makes the smallest
        // normal number.
        mant |= 0x800000;
        int shift = 14 - exp;
        return (uint16_t)(sign | ((mant >> shift) + ((mant >> (shift - 1)) & 1)));
    }
    uint16_t half = (uint16_t)(sign | exp << 10 | mant >> 13);
    // A carry out of the mantissa moves into the exponent (up to infinity).
    return (uint16_t)(half + ((mant >> 12) & 1));
}

ql_obj_t ql_binary_get_val_array(char code, const void *items, size_t index) {
    size_t size = ql_binary_get_size('@', code, nullptr);
    const byte *p = (const byte *)items + index * size;
    if (code == 'f') {
        float f;
        memcpy(&f, p, sizeof(f));
        return ql_obj_new_float(f);
    }
    if (code == 'd') {
        double d;
        memcpy(&d, p, sizeof(d));
        return ql_obj_new_float((ql_float_t)d);
    }
    return load_int(code, size, false, p);
}

void ql_binary_set_val_array(char code, void *items, size_t index, ql_obj_t val) {
    size_t size = ql_binary_get_size('@', code, nullptr);
    byte *p = (byte *)items + index * size;
    if (code == 'f') {
        float f = ql_obj_get_float(val);
        memcpy(p, &f, sizeof(f));
    } else if (code == 'd') {
        double d = ql_obj_get_float(val);
        memcpy(p, &d, sizeof(d));
    } else {
        store_int(code, size, false, p, val);
    }
}

namespace {

// The field's start: in native mode *ptr rounded up to the alignment,
// counted from base.
byte *field_start(char struct_type, const byte *base, const byte *ptr, size_t align) {
    if (struct_type == '@') {
        size_t offset = (size_t)(ptr - base);
        ptr = base + (offset + align - 1) / align * align;
    }
    return (byte *)ptr;
}

} // namespace

ql_obj_t ql_binary_get_val(char struct_type, char code, const byte *base, const byte **ptr) {
    size_t align;
    size_t size = ql_binary_get_size(struct_type, code, &align);
    const byte *p = field_start(struct_type, base, *ptr, align);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    switch (code) {
        case 'e':
            return ql_obj_new_float(ql_binary_half_to_float((uint16_t)ql_binary_get_int(2, false, big_endian, p)));
        case 'f':
            return ql_obj_new_float(std::bit_cast<float>((uint32_t)ql_binary_get_int(4, false, big_endian, p)));
        case 'd':
            return ql_obj_new_float(
                (ql_float_t)std::bit_cast<double>((uint64_t)ql_binary_get_int(8, false, big_endian, p)));
        default:
            return load_int(code, size, big_endian, p);
    }
}

void ql_binary_set_val(char struct_type, char code, ql_obj_t val, const byte *base, byte **ptr) {
    size_t align;
    size_t size = ql_binary_get_size(struct_type, code, &align);
    byte *p = field_start(struct_type, base, *ptr, align);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    switch (code) {
        case 'x':
            *p = 0;
            break;
        case 'e':
            ql_binary_set_int(2, big_endian, p, ql_binary_float_to_half(ql_obj_get_float(val)));
            break;
        case 'f':
            ql_binary_set_int(4, big_endian, p, std::bit_cast<uint32_t>((float)ql_obj_get_float(val)));
            break;
        case 'd': {
            uint64_t bits = std::bit_cast<uint64_t>((double)ql_obj_get_float(val));
            ql_binary_set_int(4, big_endian, p + (big_endian ? 4 : 0), (ql_uint_t)bits);
            ql_binary_set_int(4, big_endian, p + (big_endian ? 0 : 4), (ql_uint_t)(bits >> 32));
            break;
        }
        default:
            store_int(code, size, big_endian, p, val);
            break;
    }
}
