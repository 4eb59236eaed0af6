// The scanner behind every settings reader: finds the key's line in
// "/settings.toml" on a FAT volume and delivers its value's text.
#pragma once

#include <stddef.h>

#include "extmod/vfs_fat.h"
#include "py/vstr.h"
#include "supervisor/shared/settings.h"

// Where a value's text goes: a growable vstr (when `vstr` is set) or a
// fixed buffer of `cap` bytes.  A fixed buffer stops storing once the next
// piece does not fit but keeps counting, so the caller learns the length
// the value would need.
struct settings_out_t {
    char *buf;
    size_t cap;
    size_t count;
    vstr_t *vstr;
};

// Finds `key` in the FERRULE drive's settings file and writes its value's
// text to `out` (escapes applied to a quoted value); `*quoted` tells which
// kind it was.  Reads the file one byte at a time through the FAT kit and
// closes it on every path.
// The volume holding /settings.toml: the board's drive.  In a file of its
// own so that a test can hand the readers a volume of its own.
fs_user_mount_t *settings_volume(void);

settings_err_t settings_get_vstr(const char *key, settings_out_t *out, bool *quoted);

// The value as a NUL-terminated text in `buf` of `len` bytes.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// The whitespace of the file: tab, vertical tab, form feed, carriage
// return and space; never the newline, which always ends a line.
bool settings_is_blank(char c);

// settings_get_int and settings_get_float without the console report.
settings_err_t settings_read_int(const char *key, int32_t *value);
settings_err_t settings_read_float(const char *key, ql_float_t *value);

// Parses a whole text as a float: an optional sign, then "inf", "nan" or
// a decimal number with an optional fraction and exponent.
bool settings_parse_float(const char *text, ql_float_t *value);
