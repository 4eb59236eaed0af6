// The settings file: "/settings.toml" at the root of the FERRULE drive, a
// small subset of TOML with one `key = value` per line.
//
// Nothing is cached: every lookup opens the file, scans it from the start
// for the first line with the key (only lines before the first "[table]"
// header count), parses the value and closes the file, so an edited file
// takes effect at the next lookup.  The fixed-buffer readers allocate
// nothing and work before the interpreter exists; the out-value is written
// only on SETTINGS_OK, except that a string buffer may hold a partial value
// after an error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no FERRULE volume, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape names a code point >= 0x110000
    SETTINGS_ERR_LENGTH = 3,     // the value and its NUL do not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // no line with the key before the first table header
    SETTINGS_ERR_BAD_VALUE = 5,  // malformed, or the wrong kind for the reader
};

// These three report unicode, length and format errors on the console;
// a missing file or key is the normal case and prints nothing.
//
// The value must be quoted; `value` receives the unescaped text and a NUL.
settings_err_t settings_get_str(const char *key, char *value, size_t value_len);
// Unquoted, C strtol with base 0, only whitespace after the number; out of
// range values give the nearest 32-bit limit.
settings_err_t settings_get_int(const char *key, int32_t *value);
// Unquoted decimal float, or "inf" / "nan" with an optional sign.
settings_err_t settings_get_float(const char *key, ql_float_t *value);
// Unquoted, exactly "true" or "false".  Silent.
settings_err_t settings_get_bool(const char *key, bool *value);

// Need a running interpreter; silent.
//
// A quoted value gives a str; otherwise the first of bool, int and float
// that parses; anything else is SETTINGS_ERR_BAD_VALUE.
settings_err_t settings_get_obj(const char *key, ql_obj_t *value);
// Appends the value's text (quoted values unescaped, unquoted ones as
// written) with no length limit; on an error `out` is left as it was.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *out);
