/*
 * Turns the text of one settings value into a string, integer, float or bool. Each reader has the
 * scanner copy the value into a buffer and say whether it was quoted, then checks that kind and
 * converts the text. The settings_read_ functions do this without printing; settings_get_int and
 * settings_get_float wrap them and pass the outcome through report, which prints some errors and
 * returns the code unchanged.
 */
#include "supervisor/shared/settings.h"

#include <stdlib.h>
#include <string.h>

#include "py/print.h"
#include "supervisor/shared/settings_file.h"

// Fixed buffers of the typed readers, each with room for the NUL.
static constexpr size_t INT_TEXT_LEN = 16;
// At most 47 characters of value fit beside the NUL; a longer one fails with SETTINGS_ERR_LENGTH
// even if it is a valid number.
static constexpr size_t FLOAT_TEXT_LEN = 48;
static constexpr size_t BOOL_TEXT_LEN = 16;

// Open and not-found are silent: every caller then uses its default.
static settings_err_t report(const char *key, settings_err_t err) {
    if (err == SETTINGS_OK || err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return err;
    }
    ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    if (err == SETTINGS_ERR_UNICODE) {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Invalid unicode escape"));
    } else if (err == SETTINGS_ERR_BAD_VALUE) {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Invalid format"));
    } else {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Internal error"));
    }
    ql_print_str(&ql_plat_print, "\n");
    return err;
}

// The value of an unquoted-only reader as a NUL-terminated text.
static settings_err_t get_unquoted(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    if (err == SETTINGS_OK && quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

settings_err_t settings_read_int(const char *key, int32_t *value) {
    char text[INT_TEXT_LEN];
    settings_err_t err = get_unquoted(key, text, sizeof text);
    if (err != SETTINGS_OK) {
        return err;
    }
    char *end;
    // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8.
    long parsed = strtol(text, &end, 0);
    if (end == text) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // The scanner trims only trailing spaces, tabs and carriage returns, so a vertical tab or form
    // feed can still follow the number.
    while (settings_is_blank(*end)) {
        end++;
    }
    if (*end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // strtol saturates at long's limits; long may be wider than 32 bits.
    if (parsed > INT32_MAX) {
        parsed = INT32_MAX;
    } else if (parsed < INT32_MIN) {
        parsed = INT32_MIN;
    }
    *value = (int32_t)parsed;
    return SETTINGS_OK;
}

settings_err_t settings_read_float(const char *key, ql_float_t *value) {
    char text[FLOAT_TEXT_LEN];
    settings_err_t err = get_unquoted(key, text, sizeof text);
    if (err != SETTINGS_OK) {
        return err;
    }
    return settings_parse_float(text, value) ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_get_str(const char *key, char *value, size_t value_len) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, value, value_len, &quoted);
    // The text is already in the caller's buffer when the kind is checked, so `value` may be
    // filled even though the call fails.
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return report(key, err);
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    return report(key, settings_read_int(key, value));
}

settings_err_t settings_get_float(const char *key, ql_float_t *value) {
    return report(key, settings_read_float(key, value));
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char text[BOOL_TEXT_LEN];
    settings_err_t err = get_unquoted(key, text, sizeof text);
    if (err != SETTINGS_OK) {
        return err;
    }
    // The match is exact, so True or 1 gives SETTINGS_ERR_BAD_VALUE and leaves `value` untouched.
    if (strcmp(text, "true") == 0 || strcmp(text, "false") == 0) {
        *value = text[0] == 't';
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}
