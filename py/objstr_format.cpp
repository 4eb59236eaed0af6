// Formatting: `fmt % args` for str and bytes, and str.format with the
// field format after ":" (fill, alignment, sign, width, grouping,
// precision and type).
#include <string.h>

#include "py/formatfloat.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/unicode.h"

namespace {

// The decimal number at *p (a width, precision or field index).
int decimal_number(const byte **p, const byte *end) {
    int n = 0;
    while (*p < end && unichar_isdigit(**p)) {
        // Tested before the multiply so that n cannot overflow: the largest n let through is
        // 214748363, and 214748363 * 10 + 9 = 2147483639 still fits an int.
        if (n > (INT32_MAX - 9) / 10) {
            ql_raise_ValueError(QL_ERROR_TEXT("too many decimal digits in format string"));
        }
        n = n * 10 + (*(*p)++ - '0');
    }
    return n;
}

// The UTF-8 form of the code point an integer names, for %c and {:c}.
size_t code_point_text(ql_obj_t arg, byte *buf) {
    ql_int_t c = ql_obj_get_int(arg);
    // The range check has to come before the cast and the encoding: callers pass a 4-byte buffer,
    // which is the longest UTF-8 form of a code point up to 0x10FFFF.
    if (c < 0 || c > 0x10FFFF) {
        ql_raise_msg_varg(&ql_type_OverflowError, QL_ERROR_TEXT("%%c arg not in range(0x110000)"));
    }
    return utf8_encode((unichar)c, buf);
}

// Bools count as integers here, but the int test is exact, so an instance of a subclass of int is
// not matched and takes the caller's other branches.
bool is_integer(ql_obj_t o) {
    return ql_obj_is_small_int(o) || ql_obj_is_bool(o) || ql_obj_is_exact_type(o, &ql_type_int);
}

// Results are built in a stack buffer of this size and copied out at their
// exact length; a longer one moves to the heap as it grows.
constexpr size_t FORMAT_SCRATCH = 128;

// The text of o printed in kind, as a str.
ql_obj_t printed_text(ql_obj_t o, ql_print_kind_t kind) {
    // A str is its own PRINT_STR text and is returned without a copy; for PRINT_REPR it still goes
    // through the printer.
    if (kind == PRINT_STR && ql_obj_is_str(o)) {
        return o;
    }
    char scratch[FORMAT_SCRATCH];
    vstr_t vstr;
    vstr_init_scratch_buf(&vstr, sizeof(scratch), scratch);
    ql_print_t print = {&vstr, vstr_print_strn};
    ql_obj_print_helper(&print, o, kind);
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}

// Pads text (code points counted when is_utf8) to width; prec >= 0 first
// truncates it to prec characters.
void print_text(const ql_print_t *print, const byte *data, size_t len, bool is_utf8, int prec, unsigned flags,
                char fill, int width) {
    // A width of -1 (not given) or 0 needs no padding, so without a precision the characters need
    // not be counted.
    if (width <= 0 && prec < 0) {
        if (len > 0) {
            print->print_strn(print->data, (const char *)data, len);
        }
        return;
    }
    size_t n_chars = is_utf8 ? utf8_charlen(data, len) : len;
    // prec < n_chars keeps the walk inside the data. It steps by whole characters, so a multi-byte
    // sequence is not split: precision 2 on "héllo" keeps "hé", which is 3 bytes.
    if (prec >= 0 && (size_t)prec < n_chars) {
        const byte *cut = data;
        for (int i = 0; i < prec; i++) {
            cut = is_utf8 ? utf8_next_char(cut) : cut + 1;
        }
        len = (size_t)(cut - data);
        n_chars = (size_t)prec;
    }
    // The printer pads by bytes; multi-byte characters take one column.
    if (width > 0) {
        // "hé" is 3 bytes but 2 characters, so a width of 5 becomes 6 and the printer adds 3 fill
        // characters, making 5 columns.
        width += (int)(len - n_chars);
    }
    ql_print_strn(print, (const char *)data, len, flags, fill, width);
}

// ---- % formatting ---------------------------------------------------------------------------

struct percent_args_t {
    // A lone argument is treated as an array of one, with items pointing at the caller's own
    // variable, so the struct must not outlive that call.
    const ql_obj_t *items;
    size_t n;
    // Values and '*' numbers draw on this same index.
    size_t next;
    ql_obj_t dict; // null when args is not a dict
};

// The one place that advances next. ql_obj_str_modulo relies on this when it compares next with n
// at the end to find unused arguments.
ql_obj_t next_percent_arg(percent_args_t *a) {
    if (a->next >= a->n) {
        ql_raise_TypeError(QL_ERROR_TEXT("format string needs more arguments"));
    }
    return a->items[a->next++];
}

QL_NORETURN void incomplete_format() {
    ql_raise_ValueError(QL_ERROR_TEXT("incomplete format"));
}

// Digits or '*' at *p; -1 when neither is there.
int percent_number(const byte **p, const byte *end, percent_args_t *a) {
    // The number from '*' may be negative and is returned as it is; the caller gives it a meaning,
    // left adjustment for a width and 0 for a precision.
    if (*p < end && **p == '*') {
        (*p)++;
        return (int)ql_obj_get_int(next_percent_arg(a));
    }
    if (*p >= end || !unichar_isdigit(**p)) {
        return -1;
    }
    return decimal_number(p, end);
}

void percent_char(const ql_print_t *print, ql_obj_t arg, unsigned flags, char fill, int width) {
    if (ql_obj_is_str(arg)) {
        size_t len;
        const byte *data = ql_obj_str_get_data(arg, &len);
        // Length is counted in code points, so "é" passes although it takes 2 bytes. A str of any
        // other length drops to the TypeError at the end, like an argument of an unsuitable type.
        if (utf8_charlen(data, len) == 1) {
            print_text(print, data, len, true, -1, flags, fill, width);
            return;
        }
    } else if (is_integer(arg)) {
        byte buf[4];
        size_t len = code_point_text(arg, buf);
        print_text(print, buf, len, true, -1, flags, fill, width);
        return;
    }
    ql_raise_TypeError_varg(QL_ERROR_TEXT("%%c needs int or char"));
}

// conv must already have been checked against the supported letters, as ql_obj_str_modulo does; an
// unknown one would print nothing. A negative prec means none was given, and the float codes then
// use 6.
void percent_one(const ql_print_t *print, bool is_bytes, byte conv, ql_obj_t arg, unsigned flags, bool alt,
                 char fill, int width, int prec) {
    if (conv == 'c' || conv == 'r' || conv == 's') {
        // Zero padding is for numbers only.
        flags &= ~QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
        fill = ' ';
    }
    switch (conv) {
        case 'c':
            percent_char(print, arg, flags, fill, width);
            return;
        case 'd':
        case 'i':
        case 'u':
            // Only the decimal codes accept a float by converting it to an int first; x, X and o
            // hand the argument to the integer printer unchanged.
            if (ql_obj_is_float(arg)) {
                arg = ql_obj_new_int_from_float(ql_obj_float_get(arg));
            }
            ql_print_ql_int(print, arg, 10, 'a', flags, fill, width, prec);
            return;
        case 'x':
        case 'X':
        case 'o': {
            unsigned base = conv == 'o' ? 8 : 16;
            if (alt) {
                flags |= QL_PRINT_FLAG_BASE_PREFIX | QL_PRINT_FLAG_OCTAL_O;
            }
            ql_print_ql_int(print, arg, base, conv == 'X' ? 'A' : 'a', flags, fill, width, prec);
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            ql_print_float(print, ql_obj_get_float(arg), (char)conv, flags, fill, width, prec < 0 ? 6 : prec);
            return;
        case 'r':
        case 's': {
            // In a bytes pattern a bytes-like argument goes in as its raw bytes, not its printed
            // form, and width and precision count bytes. A str argument takes the general path
            // below.
            if (conv == 's' && is_bytes && ql_obj_is_str_or_bytes(arg) && !ql_obj_is_str(arg)) {
                size_t len;
                const byte *data = ql_obj_str_get_data(arg, &len);
                print_text(print, data, len, false, prec, flags, fill, width);
                return;
            }
            ql_obj_t text = printed_text(arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            size_t len;
            const byte *data = ql_obj_str_get_data(text, &len);
            print_text(print, data, len, true, prec, flags, fill, width);
            return;
        }
        default:
            break;
    }
}

} // namespace

ql_obj_t ql_obj_str_modulo(ql_obj_t pattern, ql_obj_t args) {
    size_t len;
    const byte *data = ql_obj_str_get_data(pattern, &len);
    const byte *end = data + len;
    bool is_bytes = !ql_obj_is_str(pattern);
    // Starts as a single argument, args itself. A tuple replaces both items and count below. A
    // dict keeps this default, so "%s" % d prints the whole dict while "%(k)s" looks k up in it.
    percent_args_t a = {&args, 1, 0, QL_OBJ_VOID};
    if (ql_obj_is_type(args, &ql_type_tuple)) {
        ql_obj_t *items;
        ql_obj_get_array(args, &a.n, &items);
        a.items = items;
    } else if (ql_obj_is_dict_or_ordereddict(args)) {
        a.dict = args;
    }
    char scratch[FORMAT_SCRATCH];
    vstr_t vstr;
    vstr_init_scratch_buf(&vstr, sizeof(scratch), scratch);
    ql_print_t print = {&vstr, vstr_print_strn};
    for (const byte *p = data; p < end;) {
        if (*p != '%') {
            const byte *run = p;
            while (p < end && *p != '%') {
                p++;
            }
            vstr_add_strn(&vstr, (const char *)run, (size_t)(p - run));
            continue;
        }
        if (++p >= end) {
            incomplete_format();
        }
        // Only a '%' directly after the first is a literal; in "%5%" the second one reaches the
        // conversion check and is refused.
        if (*p == '%') {
            vstr_add_byte(&vstr, '%');
            p++;
            continue;
        }
        // Stays void unless a key is given. The positional value is fetched later, after any '*'
        // has taken its arguments.
        ql_obj_t arg = QL_OBJ_VOID;
        if (*p == '(') {
            if (a.dict == QL_OBJ_VOID) {
                ql_raise_TypeError(QL_ERROR_TEXT("format needs a dict"));
            }
            // The key ends at the first ')'; parentheses inside it are not matched up.
            const byte *key = ++p;
            while (p < end && *p != ')') {
                p++;
            }
            if (p >= end) {
                ql_raise_ValueError(QL_ERROR_TEXT("incomplete format key"));
            }
            arg = ql_obj_dict_get(a.dict, ql_obj_new_str((const char *)key, (size_t)(p - key)));
            p++;
        }
        unsigned flags = 0;
        bool alt = false;
        char fill = ' ';
        for (; p < end; p++) {
            if (*p == '-') {
                flags |= QL_PRINT_FLAG_ALIGN_LEFT;
            } else if (*p == '+') {
                flags |= QL_PRINT_FLAG_PLUS_SIGN;
            } else if (*p == ' ') {
                flags |= QL_PRINT_FLAG_BLANK_SIGN;
            } else if (*p == '#') {
                alt = true;
            } else if (*p == '0') {
                flags |= QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        // Done after the loop so that the order of the flags does not matter: "%-05d" and "%0-5d"
        // give the same field.
        if (flags & QL_PRINT_FLAG_ALIGN_LEFT) {
            // '-' overrides '0': a left-adjusted field is padded with spaces.
            flags &= ~QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
            fill = ' ';
        }
        int width = percent_number(&p, end, &a);
        // percent_number uses -1 for "no width", so only values below it are turned round: -8
        // becomes a left-adjusted width of 8.
        if (width < -1) { // from '*': a negative width left-adjusts
            flags |= QL_PRINT_FLAG_ALIGN_LEFT;
            flags &= ~QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
            fill = ' ';
            width = -width;
        }
        int prec = -1;
        if (p < end && *p == '.') {
            p++;
            prec = percent_number(&p, end, &a);
            // Reached by a '.' with no digits after it and by a negative '*' value; both mean a
            // precision of 0, not the default.
            if (prec < 0) {
                prec = 0;
            }
        }
        // Checked before an argument is fetched, so a pattern that stops short reports that even
        // when the arguments have run out too.
        if (p >= end) {
            incomplete_format();
        }
        if (arg == QL_OBJ_VOID) {
            arg = next_percent_arg(&a);
        }
        byte conv = *p++;
        // strchr also finds the terminating NUL of its list, so a zero byte in the pattern needs
        // the separate test.
        if (strchr("cdiuxXoeEfFgGrs", conv) == nullptr || conv == 0) {
            ql_raise_ValueError_varg(QL_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), conv,
                                     conv, (int)(p - 1 - data));
        }
        percent_one(&print, is_bytes, conv, arg, flags, alt, fill, width, prec);
    }
    // Leftover arguments are an error, so "abc" % 5 raises. A dict is exempt because keyed items
    // do not advance next.
    if (a.dict == QL_OBJ_VOID && a.next < a.n) {
        ql_raise_TypeError(QL_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return is_bytes ? ql_obj_new_bytes_from_vstr(&vstr) : ql_obj_new_str_from_utf8_vstr(&vstr);
}

// ---- str.format ------------------------------------------------------------------------------

namespace {

// One context serves the format string and the specs nested in it, so automatic numbering runs on
// across both: "{:{}}".format(7, 5) takes index 0 for the value and index 1 for the width.
struct format_ctx_t {
    size_t n_args; // positional arguments after the format string
    const ql_obj_t *args;
    ql_map_t *kwargs;
    int next_auto; // the next automatic index; -1 once an index was given
};

// Filled by parse_spec. A zero in align, sign, group or type means not given; width and prec use
// -1 instead, because 0 is a valid precision.
struct format_spec_t {
    char fill;
    bool fill_given; // a '0' before the width pads with zeros unless a fill was given
    char align; // 0 when not given
    char sign;
    bool alt;
    bool zero;
    int width;
    char group;
    int prec; // -1 when not given
    char type;
};

QL_NORETURN void invalid_spec() {
    ql_raise_ValueError(QL_ERROR_TEXT("invalid format specifier"));
}

bool is_align(byte c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Each part is optional but the order is fixed. "*>+#010,.2f" gives fill '*', align '>', sign '+',
// alt, zero, width 10, group ',', precision 2 and type 'f'.
void parse_spec(const byte *p, const byte *end, format_spec_t *spec) {
    *spec = {' ', false, 0, 0, false, false, -1, 0, -1, 0};
    // The two-character form is tried first so that an alignment character can itself be the fill:
    // "<<5" is fill '<', align '<', width 5.
    if (end - p >= 2 && is_align(p[1])) {
        spec->fill = (char)p[0];
        spec->fill_given = true;
        spec->align = (char)p[1];
        p += 2;
    } else if (p < end && is_align(*p)) {
        spec->align = (char)*p++;
    }
    if (p < end && (*p == '+' || *p == '-' || *p == ' ')) {
        spec->sign = (char)*p++;
    }
    if (p < end && *p == '#') {
        spec->alt = true;
        p++;
    }
    // One leading 0 is the flag and the digits after it are the width, so "010" is zero padding to
    // 10. A lone "0" sets the flag and leaves width at -1.
    if (p < end && *p == '0') {
        spec->zero = true;
        p++;
    }
    if (p < end && unichar_isdigit(*p)) {
        spec->width = decimal_number(&p, end);
    }
    if (p < end && (*p == ',' || *p == '_')) {
        spec->group = (char)*p++;
    }
    if (p < end && *p == '.') {
        p++;
        // Unlike in % formatting, a '.' without digits is an error here.
        if (p >= end || !unichar_isdigit(*p)) {
            invalid_spec();
        }
        spec->prec = decimal_number(&p, end);
    }
    if (p < end && strchr("bcdeEfFgGnosxX%", *p) != nullptr) {
        spec->type = (char)*p++;
    }
    // Whatever was not consumed is misplaced or unknown: in "5+" the sign comes after the width,
    // so it is still unread and raises.
    if (p != end) {
        invalid_spec();
    }
}

QL_NORETURN void unknown_code(char type, ql_obj_t arg) {
    ql_raise_ValueError_varg(QL_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             (qstr)ql_obj_get_type(arg)->name);
}

// The printer flags of the sign, alignment and grouping in spec; numbers
// align right by default, anything else left.
unsigned spec_flags(const format_spec_t *spec, bool is_number) {
    unsigned flags = 0;
    // A given alignment wins. Otherwise a 0 flag on a number means '=', so -42 with "05" becomes
    // "-0042"; on text it only chooses the fill, so "ab" becomes "ab000". '>' sets no flag.
    char align = spec->align ? spec->align : (spec->zero && is_number) ? '=' : is_number ? '>' : '<';
    if (align == '<') {
        flags |= QL_PRINT_FLAG_ALIGN_LEFT;
    } else if (align == '^') {
        flags |= QL_PRINT_FLAG_ALIGN_CENTRE;
    } else if (align == '=') {
        flags |= QL_PRINT_FLAG_ZEROS_AFTER_SIGN;
    }
    // A '-' sets no flag, so it acts the same as no sign at all.
    if (spec->sign == '+') {
        flags |= QL_PRINT_FLAG_PLUS_SIGN;
    } else if (spec->sign == ' ') {
        flags |= QL_PRINT_FLAG_BLANK_SIGN;
    }
    if (spec->group) {
        flags |= ql_print_flag_group(spec->group);
    }
    return flags;
}

// A fill that was written out beats the 0 flag: "*<05" pads with '*', "<05" with '0'.
char spec_fill(const format_spec_t *spec) {
    return spec->zero && !spec->fill_given ? '0' : spec->fill;
}

// Zeros are grouped like the digits only when they go between the sign and
// the digits; padding on an aligned field is plain fill.
constexpr unsigned GROUP_FLAGS = 0xFFu << QL_PRINT_FLAG_GROUP_SHIFT;

// A float with digit grouping: the float printer does not group, so the
// digits before the point are grouped here.  Zero padding goes between the
// sign and the digits and is grouped too.
void print_grouped_float(const ql_print_t *print, ql_float_t f, char type, int prec, unsigned flags, char fill,
                         int width) {
    char sign = (flags & QL_PRINT_FLAG_PLUS_SIGN) ? '+' : (flags & QL_PRINT_FLAG_BLANK_SIGN) ? ' ' : 0;
    char text[48];
    // The 3 bytes held back leave room for the ".0" and the '%' that may be appended below.
    size_t len = (size_t)ql_format_float(f, text, sizeof(text) - 3, type, prec, sign);
    // Makes a whole number still read as a float: "1000" becomes "1000.0". Text with a point or an
    // exponent is left alone, and so are inf and nan, which the 'n' test catches.
    if ((flags & QL_PRINT_FLAG_POINT_ZERO) && !memchr(text, '.', len) && !memchr(text, 'e', len) &&
        !memchr(text, 'n', len)) {
        text[len++] = '.';
        text[len++] = '0';
    }
    if (flags & QL_PRINT_FLAG_PERCENT) {
        text[len++] = '%';
    }
    // The text is split into sign, leading digits and the rest, and only the digits get
    // separators. inf and nan have no leading digits and pass through whole as the rest.
    size_t sign_len = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    size_t n_digits = 0;
    while (sign_len + n_digits < len && unichar_isdigit((byte)text[sign_len + n_digits])) {
        n_digits++;
    }
    char grouped[80];
    size_t g = 0;
    memcpy(grouped, text, sign_len);
    g += sign_len;
    for (size_t i = 0; i < n_digits; i++) {
        // A separator goes in wherever a multiple of three digits is still to come: for 1234567 at
        // i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (n_digits - i) % 3 == 0) {
            grouped[g++] = ql_print_group_char(flags);
        }
        grouped[g++] = text[sign_len + i];
    }
    const char *rest = text + sign_len + n_digits;
    size_t rest_len = len - sign_len - n_digits;
    if (flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) {
        ql_print_strn(print, grouped, sign_len, 0, ' ', 0);
        // The padding belongs to the digits alone, so the width loses what the sign and the rest
        // take up: 1234.5 with "012,.1f" pads "1,234" to 12 - 2 = 10.
        ql_print_strn(print, grouped + sign_len, g - sign_len, flags, fill, width - (int)(sign_len + rest_len));
        ql_print_strn(print, rest, rest_len, 0, ' ', 0);
        return;
    }
    memcpy(grouped + g, rest, rest_len);
    ql_print_strn(print, grouped, g + rest_len, flags & ~GROUP_FLAGS, fill, width);
}

// Also used for an integer with a float code, so the value may have started as an int. Types that
// exist only in the spec are turned into a printf-style letter plus flags.
void format_float(const ql_print_t *print, ql_float_t f, const format_spec_t *spec) {
    unsigned flags = spec_flags(spec, true);
    char type = spec->type;
    int prec = spec->prec;
    if (type == 0 || type == 'n') {
        type = 'g';
        if (prec < 0) {
            prec = QL_FLOAT_PREC_SHORTEST;
            flags |= QL_PRINT_FLAG_POINT_ZERO;
        }
    } else if (type == '%') {
        type = 'f';
        // The value is scaled here and the sign comes from the flag, so 0.25 prints as 25 followed
        // by '%', with 6 decimals unless a precision is given.
        f *= 100;
        flags |= QL_PRINT_FLAG_PERCENT;
    }
    if (spec->group) {
        print_grouped_float(print, f, type, prec < 0 ? 6 : prec, flags, spec_fill(spec), spec->width);
        return;
    }
    ql_print_float(print, f, type, flags, spec_fill(spec), spec->width, prec < 0 ? 6 : prec);
}

// The type letter picks the base; the float letters and '%' reach the default case and are
// formatted as a float.
void format_integer(const ql_print_t *print, ql_obj_t arg, const format_spec_t *spec) {
    unsigned flags = spec_flags(spec, true);
    unsigned base = 10;
    char base_char = 'a';
    switch (spec->type) {
        case 0:
        case 'd':
        case 'n':
            break;
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            break;
        case 'X':
            base_char = 'A';
            [[fallthrough]];
        case 'x':
            base = 16;
            break;
        case 'c': {
            // Any sign is refused here, '-' included, although it would change nothing for the
            // other types.
            if (spec->sign) {
                ql_raise_ValueError(QL_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
            }
            byte buf[4];
            size_t len = code_point_text(arg, buf);
            print_text(print, buf, len, true, -1, flags, spec_fill(spec), spec->width);
            return;
        }
        // parse_spec lets 's' through because text uses it, so it has to be refused here.
        // unknown_code does not return, hence no break.
        case 's':
            unknown_code(spec->type, arg);
        default:
            format_float(print, ql_obj_get_float(arg), spec);
            return;
    }
    if (spec->alt) {
        flags |= QL_PRINT_FLAG_BASE_PREFIX | QL_PRINT_FLAG_OCTAL_O;
    }
    char fill = spec_fill(spec);
    // A '0' fill on an aligned field must not be grouped, so the number is first printed with
    // separators and no width, then padded as plain text: 1234 with "0>10," gives "000001,234".
    if ((flags & GROUP_FLAGS) && fill == '0' && !(flags & QL_PRINT_FLAG_ZEROS_AFTER_SIGN) && spec->width > 0) {
        char scratch[FORMAT_SCRATCH];
        vstr_t text;
        vstr_init_scratch_buf(&text, sizeof(scratch), scratch);
        ql_print_t text_print = {&text, vstr_print_strn};
        ql_print_ql_int(&text_print, arg, base, base_char, flags, ' ', 0, 0);
        ql_print_strn(print, text.buf, text.len, flags & ~GROUP_FLAGS, fill, spec->width);
        vstr_clear(&text);
        return;
    }
    ql_print_ql_int(print, arg, base, base_char, flags, fill, spec->width, 0);
}

// Takes every value that is not a number by its str. The spec is checked first, so a bad one
// raises before the value is printed.
void format_text(const ql_print_t *print, ql_obj_t arg, const format_spec_t *spec) {
    if (spec->type != 0 && spec->type != 's') {
        unknown_code(spec->type, arg);
    }
    if (spec->sign) {
        ql_raise_ValueError(QL_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (spec->align == '=') {
        ql_raise_ValueError(QL_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    size_t len;
    const byte *data = ql_obj_str_get_data(printed_text(arg, PRINT_STR), &len);
    // The precision cuts the text before it is padded: "abcdef" with "5.3" becomes "abc" and two
    // spaces.
    print_text(print, data, len, true, spec->prec, spec_flags(spec, false), spec_fill(spec), spec->width);
}

// The choice goes by the argument after any conversion: "{!r:5d}" arrives here as a str even for
// an int, so 'd' is refused.
void format_with_spec(const ql_print_t *print, ql_obj_t arg, const byte *spec_text, size_t spec_len) {
    format_spec_t spec;
    parse_spec(spec_text, spec_text + spec_len, &spec);
    if (is_integer(arg)) {
        format_integer(print, arg, &spec);
    } else if (ql_obj_is_float(arg)) {
        // When no type was given spec.type is 0, which strchr matches at the end of its list, so a
        // float without a type letter is accepted.
        if (strchr("eEfFgGn%", spec.type) == nullptr) {
            unknown_code(spec.type, arg);
        }
        format_float(print, ql_obj_float_get(arg), &spec);
    } else {
        format_text(print, arg, &spec);
    }
}

QL_NORETURN void unmatched(char brace) {
    ql_raise_ValueError_varg(QL_ERROR_TEXT("unmatched '%c' in format"), brace);
}

// The argument a field names; compound is whether the name has an
// attribute or an index in it.
ql_obj_t field_value(format_ctx_t *ctx, const byte *name, size_t len, bool compound) {
    if (compound) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("attributes not supported"));
    }
    size_t index;
    if (len == 0) {
        // next_auto starts at 0, which allows either style. The first explicit index sets it to
        // -1, and an empty name after that raises.
        if (ctx->next_auto < 0) {
            ql_raise_ValueError(
                QL_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        index = (size_t)ctx->next_auto++;
    } else if (unichar_isdigit(name[0])) {
        // Above 0 means an empty field has already taken an index, so "{}{0}" raises, while
        // "{0}{0}" is fine.
        if (ctx->next_auto > 0) {
            ql_raise_ValueError(
                QL_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        ctx->next_auto = -1;
        const byte *p = name;
        index = (size_t)decimal_number(&p, name + len);
        // A name that starts with a digit must be digits throughout, so "{0x}" raises and is not
        // looked up as a keyword.
        if (p != name + len) {
            invalid_spec();
        }
    } else {
        ql_obj_t key = ql_obj_new_str((const char *)name, len);
        ql_map_elem_t *elem = ctx->kwargs ? ql_map_lookup(ctx->kwargs, key, QL_MAP_LOOKUP) : nullptr;
        if (elem == nullptr) {
            ql_raise_type_arg(&ql_type_KeyError, key);
        }
        return elem->value;
    }
    if (index >= ctx->n_args) {
        ql_raise_IndexError_varg(QL_ERROR_TEXT("%q index out of range"), (qstr)QL_QSTR_tuple);
    }
    return ctx->args[index];
}

// Declared ahead because it and format_field call each other for nested specs.
void format_into(vstr_t *out, const byte *p, const byte *end, format_ctx_t *ctx);

// On entry *pp is just after the opening brace; before anything is printed it is moved past the
// closing one, where format_into carries on.
void format_field(vstr_t *out, const byte **pp, const byte *end, format_ctx_t *ctx) {
    const byte *p = *pp;
    const byte *name = p;
    bool compound = false;
    while (p < end && *p != '!' && *p != ':' && *p != '}') {
        compound |= *p == '.' || *p == '[';
        p++;
    }
    if (p >= end) {
        unmatched('{');
    }
    // Fetched before the spec is expanded, so the outer field takes its automatic index ahead of
    // the fields nested in its spec.
    ql_obj_t arg = field_value(ctx, name, (size_t)(p - name), compound);
    char conv = 0;
    if (p < end && *p == '!') {
        if (++p >= end) {
            unmatched('{');
        }
        conv = (char)*p++;
        if (conv != 'r' && conv != 's') {
            ql_raise_ValueError(QL_ERROR_TEXT("bad conversion specifier"));
        }
        if (p >= end || (*p != ':' && *p != '}')) {
            ql_raise_ValueError(QL_ERROR_TEXT("expected ':' after format specifier"));
        }
    }
    const byte *spec = nullptr;
    const byte *spec_end = nullptr;
    bool nested = false;
    if (p < end && *p == ':') {
        spec = ++p;
        // Counts braces so that only the '}' of this field ends the spec: in "{:>{}}" the spec is
        // ">{}".
        for (int depth = 0; p < end; p++) {
            if (*p == '{') {
                depth++;
                nested = true;
            } else if (*p == '}') {
                if (depth == 0) {
                    break;
                }
                depth--;
            }
        }
        spec_end = p;
    }
    if (p >= end) {
        unmatched('{');
    }
    *pp = p + 1;
    ql_print_t print = {out, vstr_print_strn};
    ql_print_kind_t kind = conv == 'r' ? PRINT_REPR : PRINT_STR;
    if (spec == nullptr) {
        // Printed straight into the result, with no string of its own.
        if (kind == PRINT_STR && ql_obj_is_str(arg)) {
            size_t len;
            const byte *data = ql_obj_str_get_data(arg, &len);
            vstr_add_strn(out, (const char *)data, len);
        } else if (ql_obj_is_small_int(arg)) {
            ql_print_ql_int(&print, arg, 10, 'a', 0, 0, 0, 0); // its str and repr are the same
        } else {
            ql_obj_print_helper(&print, arg, kind);
        }
        return;
    }
    // After a conversion the spec applies to the resulting text, so "{!r:5}" aligns a number to
    // the left as text.
    if (conv != 0) {
        arg = printed_text(arg, kind);
    }
    if (nested) {
        // A nested spec may hold fields with nested specs of their own, so the depth of recursion
        // is set by the format string and the stack is checked at each level.
        ql_cstack_check();
        vstr_t spec_vstr;
        vstr_init(&spec_vstr, 16);
        // Expands the inner fields into a plain spec first: ">{}" with the argument 8 becomes
        // ">8", which is then parsed like any other.
        format_into(&spec_vstr, spec, spec_end, ctx);
        format_with_spec(&print, arg, (const byte *)spec_vstr.buf, spec_vstr.len);
        vstr_clear(&spec_vstr);
        return;
    }
    format_with_spec(&print, arg, spec, (size_t)(spec_end - spec));
}

// Appends to out, and so serves both the whole format string and a nested spec, which gets a
// buffer of its own.
void format_into(vstr_t *out, const byte *p, const byte *end, format_ctx_t *ctx) {
    while (p < end) {
        // Literal text up to the next brace goes in as one run.
        const byte *run = p;
        while (p < end && *p != '{' && *p != '}') {
            p++;
        }
        if (p > run) {
            vstr_add_strn(out, (const char *)run, (size_t)(p - run));
            continue;
        }
        byte c = *p++; // a brace
        // A doubled brace stands for one literal brace. Otherwise '{' opens a field, and a '{' at
        // the very end makes format_field raise for the missing '}'.
        if (p < end && *p == c) {
            vstr_add_byte(out, c);
            p++;
        } else if (c == '}') {
            unmatched('}');
        } else {
            format_field(out, &p, end, ctx);
        }
    }
}

} // namespace

// n_args must be at least 1, since args[0] is read at once. bytes are refused: only a str can be
// the format string.
ql_obj_t ql_obj_str_format(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    if (!ql_obj_is_str(args[0])) {
        ql_raise_bad_implicit_conversion(args[0]);
    }
    size_t len;
    const byte *data = ql_obj_str_get_data(args[0], &len);
    format_ctx_t ctx = {n_args - 1, args + 1, kwargs, 0};
    char scratch[FORMAT_SCRATCH];
    vstr_t vstr;
    vstr_init_scratch_buf(&vstr, sizeof(scratch), scratch);
    format_into(&vstr, data, data + len, &ctx);
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}
