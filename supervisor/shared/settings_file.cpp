#include "supervisor/shared/settings_file.h"

#include <string.h>

#include "py/misc.h"
#include "supervisor/shared/filesystem.h"

static const char SETTINGS_PATH[] = "/settings.toml";

bool settings_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

// A read error or the end of the file reads as NUL, which ends every line
// and every search.
char next_byte(fat_file_t *file) {
    char c;
    uint32_t done = 0;
    if (f_read(file, &c, 1, &done) != FR_OK || done != 1) {
        return '\0';
    }
    return c;
}

char skip_blanks(fat_file_t *file, char c) {
    while (settings_is_blank(c)) {
        c = next_byte(file);
    }
    return c;
}

void skip_line(fat_file_t *file) {
    char c;
    do {
        c = next_byte(file);
    } while (c != '\n' && c != '\0');
}

void out_add(settings_out_t *out, const char *bytes, size_t n) {
    if (out->vstr != nullptr) {
        vstr_add_strn(out->vstr, bytes, n);
    } else if (out->count + n <= out->cap) {
        memcpy(out->buf + out->count, bytes, n);
    }
    out->count += n;
}

void out_truncate(settings_out_t *out, size_t count) {
    if (out->vstr != nullptr) {
        vstr_cut_tail_bytes(out->vstr, out->count - count);
    }
    out->count = count;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// \u and \U: exactly `digits` hexadecimal characters, stored as UTF-8.
settings_err_t read_code_point(fat_file_t *file, unsigned digits, settings_out_t *out) {
    uint32_t code_point = 0;
    for (unsigned i = 0; i < digits; i++) {
        int d = hex_digit(next_byte(file));
        if (d < 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        code_point = code_point << 4 | (uint32_t)d;
    }
    if (code_point >= 0x110000) {
        return SETTINGS_ERR_UNICODE;
    }
    byte utf8[4];
    size_t n = utf8_encode(code_point, utf8);
    out_add(out, (const char *)utf8, n);
    return SETTINGS_OK;
}

char escaped_byte(char c) {
    switch (c) {
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return c; // a backslash before anything else keeps that character
    }
}

// After the opening quote; ends after the line's optional comment.
settings_err_t read_quoted(fat_file_t *file, settings_out_t *out) {
    for (;;) {
        char c = next_byte(file);
        if (c == '\n' || c == '\0') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            c = next_byte(file);
            if (c == '\n' || c == '\0') {
                return SETTINGS_ERR_BAD_VALUE;
            }
            if (c == 'u' || c == 'U') {
                settings_err_t err = read_code_point(file, c == 'u' ? 4 : 8, out);
                if (err != SETTINGS_OK) {
                    return err;
                }
                continue;
            }
            c = escaped_byte(c);
        }
        out_add(out, &c, 1);
    }
    char c = skip_blanks(file, next_byte(file));
    return c == '#' || c == '\n' || c == '\0' ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

bool is_trailing_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// From the value's first byte `c` up to the end of the line or a comment,
// without trailing spaces, tabs and carriage returns.
settings_err_t read_unquoted(fat_file_t *file, char c, settings_out_t *out) {
    size_t start = out->count;
    size_t kept = start; // the count up to the last byte that is not a trailing blank
    while (c != '\n' && c != '\0' && c != '#') {
        out_add(out, &c, 1);
        if (!is_trailing_blank(c)) {
            kept = out->count;
        }
        c = next_byte(file);
    }
    out_truncate(out, kept);
    return kept == start ? SETTINGS_ERR_BAD_VALUE : SETTINGS_OK;
}

// Skips to the value of the first line holding `key`; `*first` gets the
// value's first byte.  False when the search ends without a match.
bool find_key(fat_file_t *file, const char *key, char *first) {
    for (;;) {
        char c = skip_blanks(file, next_byte(file));
        if (c == '\n') {
            continue;
        }
        if (c == '[' || c == '\0') {
            return false; // keys under a table header are never found
        }
        const char *k = key;
        while (*k != '\0' && c == *k) {
            k++;
            c = next_byte(file);
        }
        if (*k == '\0') {
            c = skip_blanks(file, c);
            if (c == '=') {
                *first = skip_blanks(file, next_byte(file));
                return true;
            }
        }
        if (c == '\0') {
            return false;
        }
        if (c != '\n') {
            skip_line(file);
        }
    }
}

settings_err_t read_value(fat_file_t *file, const char *key, settings_out_t *out, bool *quoted) {
    char c;
    if (!find_key(file, key, &c)) {
        return SETTINGS_ERR_NOT_FOUND;
    }
    *quoted = c == '"';
    if (*quoted) {
        return read_quoted(file, out);
    }
    if (c == '\n' || c == '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return read_unquoted(file, c, out);
}

} // namespace

settings_err_t settings_get_vstr(const char *key, settings_out_t *out, bool *quoted) {
    *quoted = false;
    fs_user_mount_t *drive = settings_volume();
    fat_file_t file;
    if (drive == nullptr || f_open(&drive->fatfs, &file, SETTINGS_PATH, FAT_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t err = read_value(&file, key, out, quoted);
    f_close(&file);
    return err;
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    settings_out_t out = {buf, len, 0, nullptr};
    settings_err_t err = settings_get_vstr(key, &out, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    out_add(&out, "", 1);
    return out.count > len ? SETTINGS_ERR_LENGTH : SETTINGS_OK;
}
