/*
 * Turns strings, integers, floats and printf-style formats into characters and hands them to a
 * ql_print_t, a write function paired with its data pointer. Most conversions first build their
 * text in a local buffer and then go through ql_print_strn, which does the padding and alignment;
 * plain small ints in narrow fields skip it and go out in one call. ql_vprintf parses a format and
 * picks the conversion for each argument, and the compressed-format functions expand their format
 * before they call it. The printing functions return the number of characters written, and no
 * state is kept between calls.
 */
#include "py/print.h"

#include <string.h>

#include "py/obj.h"
#include "py/runtime_raise.h"
#include "supervisor/shared/serial.h"

// The console needs no state of its own, so data is ignored and the sinks that use this function
// carry a null pointer.
static void plat_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    ql_hal_stdout_tx_strn_cooked(str, len);
}

const ql_print_t ql_plat_print = {nullptr, plat_print_strn};
// sys.stdout is the console; a stream object in its place arrives with the
// io module.
const ql_print_t ql_sys_stdout_print = {nullptr, plat_print_strn};

// An empty string makes no call to the sink and returns 0.
int ql_print_str(const ql_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Padding is written from constant runs.  With zero fill and digit
// grouping the zeros continue the grouping of the digits that follow.
static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
// Must not exceed the length of pad_spaces or pad_zeros, because print_run sends up to this many
// bytes from either of them.
static constexpr int PAD_RUN = 16;

// Writes n characters in pieces of at most PAD_RUN: 40 go out as 16, 16 and 8. Zero or a negative
// n writes nothing.
static void print_run(const ql_print_t *print, const char *run, int n) {
    while (n > 0) {
        int chunk = n < PAD_RUN ? n : PAD_RUN;
        print->print_strn(print->data, run, (size_t)chunk);
        n -= chunk;
    }
}

// A fill of 0 stands for a space. Characters other than space and '0' have no constant run and are
// sent one at a time.
static void print_fill(const ql_print_t *print, char fill, int n) {
    if (fill == 0 || fill == ' ') {
        print_run(print, pad_spaces, n);
    } else if (fill == '0') {
        print_run(print, pad_zeros, n);
    } else {
        for (; n > 0; n--) {
            print->print_strn(print->data, &fill, 1);
        }
    }
}

// Group length of the digits in str: the digits after its last separator,
// else 3 for ',' and 4 for '_' (the groupings of decimal and of the other
// bases).
static int group_length(const char *str, size_t len, char sep) {
    // Scans from the end, so the last separator decides. In "1,234" it is found at i = 2, which
    // gives 5 - 2 = 3.
    for (size_t i = len; i > 0; i--) {
        if (str[i - 1] == sep) {
            return (int)(len - i);
        }
    }
    return sep == ',' ? 3 : 4;
}

// n grouped zeros ending right before str, whose own length is len: a
// character at distance d from the end of the whole field is a separator
// when d is a multiple of group + 1.  Returns the characters written, one
// more than n when the field would otherwise start with a separator.
static int print_grouped_zeros(const ql_print_t *print, const char *str, size_t len, char sep, int n) {
    // A text that ends in a separator gives a group length of 0 and so a period of 1. The period >
    // 1 tests below then write plain zeros, where otherwise each position would count as a
    // separator.
    int period = group_length(str, len, sep) + 1;
    int end_distance = (int)len + n; // distance of the field's first character
    // With "1,234" and n = 3, the field's first character would be at distance 8, a multiple of
    // the period 4, and so a comma. One more zero is put in front: distances 9 to 6 give "0,00",
    // and the whole reads "0,001,234", 9 characters instead of 8.
    if (period > 1 && end_distance % period == 0) {
        n++;
        end_distance++;
    }
    // Zeros and separators are collected here so that the sink gets up to PAD_RUN characters per
    // call.
    char chunk[PAD_RUN];
    int used = 0;
    for (int d = end_distance; d > (int)len; d--) {
        chunk[used++] = (period > 1 && d % period == 0) ? sep : '0';
        if (used == PAD_RUN) {
            print->print_strn(print->data, chunk, PAD_RUN);
            used = 0;
        }
    }
    if (used > 0) {
        print->print_strn(print->data, chunk, (size_t)used);
    }
    return n;
}

// width is a minimum: longer text is written whole, and a zero or negative width adds no padding.
// Without an alignment flag the text is right-aligned. len may be 0, which writes the padding
// alone.
int ql_print_strn(const ql_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int pad = width - (int)len;
    int left_pad = 0;
    int right_pad = 0;
    if (pad > 0) {
        // Centring is tested first and wins over left alignment. An odd padding puts the extra
        // character on the right: 5 splits into 2 and 3.
        if (flags & QL_PRINT_FLAG_ALIGN_CENTRE) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else if (flags & QL_PRINT_FLAG_ALIGN_LEFT) {
            right_pad = pad;
        } else {
            left_pad = pad;
        }
    }
    int written = 0;
    if (left_pad > 0) {
        char sep = ql_print_group_char(flags);
        // Grouped zeros apply to padding on the left only, where they join the digits that follow.
        // The count comes from the helper because it may write one character more than left_pad.
        if (fill == '0' && (sep == ',' || sep == '_')) {
            written += print_grouped_zeros(print, str, len, sep, left_pad);
        } else {
            print_fill(print, fill, left_pad);
            written += left_pad;
        }
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
        written += (int)len;
    }
    if (right_pad > 0) {
        print_fill(print, fill, right_pad);
        written += right_pad;
    }
    return written;
}

// The digits of an unsigned value in base 2 ... 16, written backwards from
// end; returns the first digit.  Bases 10 and 16 divide by constants.
static char *format_unsigned(char *end, ql_uint_t value, unsigned base, char base_char) {
    // No NUL is written, so callers work out the length from end and the returned start. They must
    // leave room before end for the longest result, one digit per bit in base 2. base_char is the
    // letter for the digit ten, 'a' or 'A'.
    char *p = end;
    if (base == 10) {
        // The test comes after the digit is written, so that 0 gives "0" and not an empty text.
        do {
            *--p = (char)('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return p;
    }
    if (base == 16) {
        do {
            unsigned digit = (unsigned)(value & 15);
            *--p = (char)(digit < 10 ? '0' + digit : base_char + digit - 10);
            value >>= 4;
        } while (value != 0);
        return p;
    }
    do {
        unsigned digit = (unsigned)(value % base);
        *--p = (char)(digit < 10 ? '0' + digit : base_char + digit - 10);
        value /= base;
    } while (value != 0);
    return p;
}

// The text of a small int as the integer formatter writes it without
// grouping: '-' when negative, the prefix (n bytes), the digits.  It is
// written backwards from end; returns its start.
static char *format_small_int(char *end, ql_int_t value, unsigned base, char base_char, const char *prefix,
                              size_t n) {
    // The subtraction is done on the unsigned type, since negating the lowest ql_int_t as a signed
    // value would overflow.
    ql_uint_t magnitude = value < 0 ? 0 - (ql_uint_t)value : (ql_uint_t)value;
    char *p = format_unsigned(end, magnitude, base, base_char);
    // Copied from its last byte to its first because the text grows towards the front. For -255 in
    // base 16 with the prefix "0x" the buffer goes from "ff" to "0xff" to "-0xff".
    while (n > 0) {
        *--p = prefix[--n];
    }
    if (value < 0) {
        *--p = '-';
    }
    return p;
}

// ---- integers ------------------------------------------------------------------------

// A small int with no sign flag, prefix, grouping, centring or precision
// in a field of at most SMALL_FIELD characters: the sign, the padding and
// the digits are laid out in one buffer and written with one call.  The
// layout is the general path's: with zeros after the sign the padding goes
// between the '-' and the digits, else before (or, left-aligned, after)
// the whole text.
static constexpr int SMALL_FIELD = 64;

static int print_small_int_field(const ql_print_t *print, ql_int_t value, unsigned base, char base_char,
                                 unsigned flags, char fill, int width) {
    // Holds a sign, the widest padding and the digits of a whole word in base 2. The padding is
    // never more than width, so the caller has to keep width at or below SMALL_FIELD or the memset
    // calls below would run past the end.
    char text[1 + SMALL_FIELD + 8 * sizeof(ql_uint_t)];
    char digits_buf[8 * sizeof(ql_uint_t)];
    char *digits_end = digits_buf + sizeof(digits_buf);
    ql_uint_t magnitude = value < 0 ? 0 - (ql_uint_t)value : (ql_uint_t)value;
    char *digits = format_unsigned(digits_end, magnitude, base, base_char);
    int n_digits = (int)(digits_end - digits);
    int n_sign = value < 0 ? 1 : 0;
    int pad = width - (n_digits + n_sign);
    if (pad < 0) {
        pad = 0;
    }
    // memset would otherwise write NUL bytes; 0 means a space here as it does in print_fill.
    if (fill == 0) {
        fill = ' ';
    }
    char *p = text;
    // Left alignment wins over zeros after the sign. For -42 in a field of 6 the padding is 3: "
    // -42" by default, "-00042" with zero fill after the sign, and "-42   " when left-aligned.
    bool pad_left = pad > 0 && !(flags & QL_PRINT_FLAG_ALIGN_LEFT);
    if (pad_left && !(flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN)) {
        memset(p, fill, (size_t)pad);
        p += pad;
        // Marks the padding as done, so that it is not written a second time after the sign.
        pad_left = false;
    }
    if (n_sign) {
        *p++ = '-';
    }
    if (pad_left) {
        memset(p, fill, (size_t)pad);
        p += pad;
    }
    memcpy(p, digits, (size_t)n_digits);
    p += n_digits;
    if (pad > 0 && (flags & QL_PRINT_FLAG_ALIGN_LEFT)) {
        memset(p, fill, (size_t)pad);
        p += pad;
    }
    print->print_strn(print->data, text, (size_t)(p - text));
    return (int)(p - text);
}

// base_char gives the case of both the digits above 9 and the prefix letter. prec is a minimum
// number of digits; values of 1 or less ask for nothing extra, since there is at least one digit
// anyway.
int ql_print_ql_int(const ql_print_t *print, ql_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec) {
    // Any of these flags sends the number down the general path. The mask covers the whole byte
    // that holds the group separator, so any separator counts.
    constexpr unsigned GENERAL_FLAGS = QL_PRINT_FLAG_PLUS_SIGN | QL_PRINT_FLAG_BLANK_SIGN | QL_PRINT_FLAG_BASE_PREFIX |
                                       QL_PRINT_FLAG_ALIGN_CENTRE | (0xFFu << QL_PRINT_FLAG_GROUP_SHIFT);
    // The width test also protects the fixed buffer of print_small_int_field, which does not check
    // width itself.
    if (ql_obj_is_small_int(x) && (flags & GENERAL_FLAGS) == 0 && prec <= 1 && width <= SMALL_FIELD) {
        return print_small_int_field(print, ql_obj_small_int_value(x), base, (char)base_char, flags, fill, width);
    }
    // Other types and subclasses are turned into a plain int first, so that the code below has
    // just small ints and exact int objects to deal with.
    if (!ql_obj_is_small_int(x) && !ql_obj_is_exact_type(x, &ql_type_int)) {
        x = ql_obj_new_int(ql_obj_get_int(x));
    }
    // With zeros filling from the left, precision and width ask for the same thing, so the larger
    // one becomes the width. Width 5 and precision 8 become width 8 and precision 0, which also
    // skips the precision layout further down.
    if ((flags & (QL_PRINT_FLAG_ALIGN_LEFT | QL_PRINT_FLAG_ALIGN_CENTRE)) == 0 && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    // Sign of a non-negative number, then the base prefix.
    char prefix_buf[4];
    // The four bytes of prefix_buf are just enough for the longest case: a sign character, '0', a
    // letter and the NUL. A '-' is never put here; it comes with the formatted digits.
    char *prefix = prefix_buf;
    bool non_negative = ql_obj_is_small_int(x) ? ql_obj_small_int_value(x) >= 0 : ql_obj_int_sign(x) >= 0;
    if (non_negative) {
        if (flags & QL_PRINT_FLAG_PLUS_SIGN) {
            *prefix++ = '+';
        } else if (flags & QL_PRINT_FLAG_BLANK_SIGN) {
            *prefix++ = ' ';
        }
    }
    if (flags & QL_PRINT_FLAG_BASE_PREFIX) {
        char letter = 0;
        if (base == 2) {
            letter = 'b';
        } else if (base == 16) {
            letter = 'x';
        } else if (base == 8 && (flags & QL_PRINT_FLAG_OCTAL_O)) {
            letter = 'o';
        }
        // Base 8 without QL_PRINT_FLAG_OCTAL_O gets a bare "0" as its prefix, because no letter
        // was chosen for it.
        if (base == 2 || base == 8 || base == 16) {
            *prefix++ = '0';
        }
        // Shifts the letter to the case of base_char: with 'A' the difference is -32, which turns
        // 'x' into 'X'.
        if (letter) {
            *prefix++ = (char)(letter + (base_char - 'a'));
        }
    }
    *prefix = '\0';
    int prefix_len = (int)(prefix - prefix_buf);
    prefix = prefix_buf;

    char comma = ql_print_group_char(flags);
    // Precision zeros belong between the sign or prefix and the digits, so those parts have to be
    // split off from the number.
    if (prec > 1) {
        flags |= QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
    }

    // The formatter may swap in a heap buffer for a long number; a small int
    // without grouping is written here, into a buffer that holds any.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char *str;
    char sign = '\0';
    // The padding goes between the sign and prefix and the digits, so
    // then they are written separately.
    const char *text_prefix = (flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) ? nullptr : prefix;
    // Sized for a '-', the prefix and a full word in base 2. The text ends at the end of the
    // buffer without a NUL, so it is handled by length from here on.
    char small_buf[1 + sizeof(prefix_buf) + 8 * sizeof(ql_uint_t)];
    if (ql_obj_is_small_int(x) && comma == 0) {
        char *end = small_buf + sizeof(small_buf);
        str = format_small_int(end, ql_obj_small_int_value(x), base, (char)base_char, text_prefix,
                               text_prefix != nullptr ? (size_t)prefix_len : 0);
        fmt_size = (size_t)(end - str);
    } else {
        // The call may change buf and buf_size, and str may then point into the new buffer. That
        // buffer has to stay until the last print call below, and its size is needed to free it.
        str = ql_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, text_prefix, (char)base_char, comma);
    }
    // Without a text prefix a leading '-' is the formatter's own sign. It is cut off so that
    // padding can go after it; left in place, zero fill would give "00-5" instead of "-005".
    if (text_prefix == nullptr && *str == '-') {
        sign = *str++;
        fmt_size--;
    }

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        // The number is zero-padded to prec digits, and that field is
        // aligned within width with spaces.
        int prec_width = (int)fmt_size;
        // For -5 with precision 3 and width 6, fmt_size is 1 and prec_width becomes 3, then 4 with
        // the sign. That leaves 2 spaces before, and the output is "  -005".
        if (prec_width < prec) {
            prec_width = prec;
        }
        if (flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) {
            prec_width += (sign ? 1 : 0) + prefix_len;
        }
        if (prec_width < width) {
            if (flags & QL_PRINT_FLAG_ALIGN_LEFT) {
                spaces_after = width - prec_width;
            } else {
                spaces_before = width - prec_width;
            }
        }
        // The spaces on either side are already counted, so what remains is to put zeros before
        // the digits. The left-align flag has to go, or the zeros would end up after them.
        fill = '0';
        flags &= ~QL_PRINT_FLAG_ALIGN_LEFT;
    }

    int len = 0;
    if (spaces_before) {
        len += ql_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    if (flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) {
        // The sign comes before the prefix, as in "-0xff". Both use up part of the field, so width
        // shrinks by what they take.
        if (sign) {
            len += ql_print_strn(print, &sign, 1, 0, 0, 1);
            width--;
        }
        if (prefix_len) {
            len += ql_print_strn(print, prefix, (size_t)prefix_len, 0, 0, 1);
            width -= prefix_len;
        }
    }
    // The outer width has been met by the spaces, so the digits alone are now padded to prec.
    if (prec > 1) {
        width = prec;
    }
    len += ql_print_strn(print, str, fmt_size, flags, fill, width);
    if (spaces_after) {
        len += ql_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    // str may point into this buffer, so it is released only after the number has been printed.
    if (buf != stack_buf) {
        m_del(char, buf, buf_size);
    }
    return len;
}

// ---- floats ----------------------------------------------------------------------------

int ql_print_float(const ql_print_t *print, ql_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    // Holds the text from ql_format_float plus what is appended here. A new suffix needs its space
    // taken off the size passed to that call.
    char buf[33];
    char sign = '\0';
    // '+' wins over the blank when both flags are set.
    if (flags & QL_PRINT_FLAG_PLUS_SIGN) {
        sign = '+';
    } else if (flags & QL_PRINT_FLAG_BLANK_SIGN) {
        sign = ' ';
    }
    // Room is kept for ".0" and '%'.
    int len = ql_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
    char *s = buf;
    // Adds ".0" to a text that looks like an integer, so "5" becomes "5.0". A point or an exponent
    // already marks a float, and the 'n' keeps "inf" and "nan" as they are.
    if ((flags & QL_PRINT_FLAG_POINT_ZERO) && !memchr(buf, '.', (size_t)len) && !memchr(buf, 'e', (size_t)len) &&
        !memchr(buf, 'n', (size_t)len)) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & QL_PRINT_FLAG_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';

    int written = 0;
    // The sign is written by itself so that zero fill follows it: "-1.5" in a field of 7 becomes
    // "-0001.5". It has used one column, so width and len both drop by one.
    if ((flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) && (*s == '-' || *s == '+' || *s == ' ')) {
        written += ql_print_strn(print, s, 1, 0, 0, 1);
        s++;
        len--;
        width--;
    }
    return written + ql_print_strn(print, s, (size_t)len, flags, fill, width);
}

// ---- printf ------------------------------------------------------------------------------

int ql_vprintf(const ql_print_t *print, const char *fmt, va_list args) {
    // Counts the characters sent to print, padding included; this is the return value.
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        // Text between conversions goes to the sink as one run instead of one character at a time.
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, (size_t)(fmt - run));
            chrs += (int)(fmt - run);
        }
        if (*fmt == '\0') {
            break;
        }
        fmt++; // the '%'

        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order and may repeat. A '0' is taken as a flag only here, before
        // the width, so "%05d" means zero fill and width 5.
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= QL_PRINT_FLAG_ALIGN_LEFT;
            } else if (*fmt == '+') {
                flags |= QL_PRINT_FLAG_PLUS_SIGN;
            } else if (*fmt == ' ') {
                flags |= QL_PRINT_FLAG_BLANK_SIGN;
            } else if (*fmt == '0') {
                flags |= QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; fmt++) {
            width = width * 10 + (*fmt - '0');
        }
        // -1 means that no precision was given. A '.' without digits gives 0, and a negative value
        // from '*' is raised to 0, so after a '.' the precision is never negative.
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; fmt++) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            fmt++; // every integer argument is one word
        }
        // The format ends inside a conversion. Nothing is printed for it, and stepping on would
        // read past the NUL.
        if (*fmt == '\0') {
            break;
        }

        // Three characters per byte are enough for a word in decimal or hexadecimal, and one more
        // leaves room for the sign that 'd' puts in front. Base 2 would not fit; 'b' prints a
        // truth value instead.
        char digits[sizeof(ql_uint_t) * 3 + 1];
        char *digits_end = digits + sizeof(digits);
        switch (*fmt) {
            case 'b': {
                // A bool passed through "..." arrives as an int, so it has to be read as one.
                bool b = va_arg(args, int) != 0;
                chrs += ql_print_strn(print, b ? "true" : "false", b ? 4 : 5, flags, fill, width);
                break;
            }
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += ql_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *str = (const char *)qstr_data(q, &len);
                // The precision cuts the text to that many bytes; a larger one has no effect.
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ql_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S': {
                ql_rom_error_text_t msg = va_arg(args, ql_rom_error_text_t);
                // Stack memory taken this way is given back when ql_vprintf returns, not at the
                // end of the case, so several %S in one format add up.
                char *text = (char *)__builtin_alloca(decompress_length(msg));
                decompress(msg, text);
                size_t len = strlen(text);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ql_print_strn(print, text, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *str = va_arg(args, const char *);
                // The replacement text obeys width and precision like any other: "%.2s" with a
                // null pointer prints "(n".
                if (str == nullptr) {
                    str = "(null)";
                }
                size_t len;
                if (prec >= 0) {
                    // Not strlen: the text need not be terminated within prec.
                    const char *nul = (const char *)memchr(str, '\0', (size_t)prec);
                    len = nul != nullptr ? (size_t)(nul - str) : (size_t)prec;
                } else {
                    len = strlen(str);
                }
                chrs += ql_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'd': {
                ql_int_t value = va_arg(args, ql_int_t);
                // Unsigned negation again, so that the lowest value prints correctly.
                ql_uint_t magnitude = value < 0 ? 0 - (ql_uint_t)value : (ql_uint_t)value;
                char *str = format_unsigned(digits_end, magnitude, 10, 'a');
                char sign = value < 0 ? '-'
                    : (flags & QL_PRINT_FLAG_PLUS_SIGN) ? '+'
                    : (flags & QL_PRINT_FLAG_BLANK_SIGN) ? ' '
                    : '\0';
                // For -42, "%05d" writes '-' and then "42" in the 4 columns left, giving "-0042".
                // With blank fill the sign joins the digits first, so that "%5d" gives "  -42".
                if (sign != '\0') {
                    if (fill == '0') {
                        // The sign goes before the zeros.
                        chrs += ql_print_strn(print, &sign, 1, 0, 0, 1);
                        width--;
                    } else {
                        *--str = sign;
                    }
                }
                chrs += ql_print_strn(print, str, (size_t)(digits_end - str), flags, fill, width);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                // These conversions read a full unsigned word and print no sign, so the '+' and
                // blank flags do nothing here.
                ql_uint_t value = va_arg(args, ql_uint_t);
                char *str = *fmt == 'u' ? format_unsigned(digits_end, value, 10, 'a')
                                        : format_unsigned(digits_end, value, 16, *fmt == 'x' ? 'a' : 'A');
                chrs += ql_print_strn(print, str, (size_t)(digits_end - str), flags, fill, width);
                break;
            }
            case 'p':
            case 'P': {
                // The field, "0x" included, is width wide.
                ql_uint_t value = (ql_uint_t)va_arg(args, void *);
                char *str = format_unsigned(digits_end, value, 16, *fmt == 'p' ? 'a' : 'A');
                chrs += ql_print_strn(print, "0x", 2, 0, 0, 0);
                chrs += ql_print_strn(print, str, (size_t)(digits_end - str), flags, fill, width - 2);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // Floats arrive as double through "..." and are converted to ql_float_t
                // afterwards. Without a precision in the format, prec is passed on as -1.
                double value = va_arg(args, double);
                chrs += ql_print_float(print, (ql_float_t)value, *fmt, flags, fill, width, prec);
                break;
            }
            default:
                // Nothing consumed: "%%" prints "%".
                print->print_strn(print->data, fmt, 1);
                chrs++;
                break;
        }
        // Steps past the conversion character. The check for the end of the format above makes
        // sure that it is not the NUL.
        fmt++;
    }
    return chrs;
}

// Returns the number of characters written, as counted by ql_vprintf.
int ql_printf(const ql_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = ql_vprintf(print, fmt, args);
    va_end(args);
    return n;
}

// The whole format is expanded onto the stack before parsing, so the text is gone once this
// returns. The conversions and their arguments are then the same as for ql_vprintf.
int ql_vcprintf(const ql_print_t *print, ql_rom_error_text_t fmt, va_list args) {
    char *text = (char *)__builtin_alloca(decompress_length(fmt));
    decompress(fmt, text);
    return ql_vprintf(print, text, args);
}

int ql_cprintf(const ql_print_t *print, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = ql_vcprintf(print, fmt, args);
    va_end(args);
    return n;
}
