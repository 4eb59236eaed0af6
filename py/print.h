// Print sinks and formatted printing.
//
// A sink is a function taking (data, text, length); everything printed goes
// through one.  ql_plat_print writes to the serial console (with newline
// translation), ql_sys_stdout_print to sys.stdout, and a vstr becomes a sink
// with vstr_init_print.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "py/obj.h"

typedef void (*ql_print_strn_t)(void *data, const char *str, size_t len);

struct ql_print_t {
    void *data;
    ql_print_strn_t print_strn;
};

// The sink the JSON writer passes (with PRINT_JSON): a print sink followed
// by the separators that lists, tuples and dicts put between their items.
struct ql_print_ext_t {
    ql_print_t base;
    const char *item_separator;
    const char *key_separator;
};

extern const ql_print_t ql_plat_print;
extern const ql_print_t ql_sys_stdout_print;

// Flags of the padding and number printers.  Bits 9-16 hold a digit
// grouping character (',' or '_'), 0 for none.
enum : unsigned {
    QL_PRINT_FLAG_ALIGN_LEFT = 0x001,
    QL_PRINT_FLAG_PLUS_SIGN = 0x002,
    QL_PRINT_FLAG_BLANK_SIGN = 0x004,
    QL_PRINT_FLAG_BASE_PREFIX = 0x008,
    QL_PRINT_FLAG_ZEROS_AFTER_SIGN = 0x010,
    QL_PRINT_FLAG_ALIGN_CENTRE = 0x020,
    QL_PRINT_FLAG_PERCENT = 0x040,
    QL_PRINT_FLAG_OCTAL_O = 0x080,
    QL_PRINT_FLAG_POINT_ZERO = 0x100,
};
inline constexpr unsigned QL_PRINT_FLAG_GROUP_SHIFT = 9;
constexpr unsigned ql_print_flag_group(char c) { return (unsigned)(unsigned char)c << QL_PRINT_FLAG_GROUP_SHIFT; }
constexpr char ql_print_group_char(unsigned flags) { return (char)((flags >> QL_PRINT_FLAG_GROUP_SHIFT) & 0xFF); }

// Each returns the number of characters written.
int ql_print_str(const ql_print_t *print, const char *str);
// Writes len bytes of str padded to width with fill: ' ' (or 0) and '0'
// pad in runs, any other character one at a time.  Right-aligned unless
// ALIGN_LEFT or ALIGN_CENTRE.
int ql_print_strn(const ql_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
// An integer object (or anything ql_obj_get_int accepts) in base 2, 8, 10
// or 16; base_char 'a' or 'A' sets the case of digits and prefixes.
int ql_print_ql_int(const ql_print_t *print, ql_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec);
// fmt is one of e f g E F G.
int ql_print_float(const ql_print_t *print, ql_float_t f, char fmt, unsigned flags, char fill, int width, int prec);

// printf-style formatting; the directives are
//   %[flags][width][.precision][l]conv
//   flags '-' left, '+' sign, ' ' blank sign, '0' zero fill after the sign;
//   precision digits or '*' (from the next argument);
//   conv b (bool as "true"/"false"), c, s, q (qstr), S (message handle),
//   d, u, x, X, p, P, e f g E F G (double); anything else prints itself.
int ql_printf(const ql_print_t *print, const char *fmt, ...);
int ql_vprintf(const ql_print_t *print, const char *fmt, va_list args);
// The same with a compressed message as the format.
int ql_cprintf(const ql_print_t *print, ql_rom_error_text_t fmt, ...);
int ql_vcprintf(const ql_print_t *print, ql_rom_error_text_t fmt, va_list args);
