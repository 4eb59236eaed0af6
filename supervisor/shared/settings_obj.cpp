// The readers that build Python values; they need a running interpreter.
#include "supervisor/shared/settings.h"

#include "supervisor/shared/settings_file.h"

// From the str type.
ql_obj_t ql_obj_new_str(const char *data, size_t len);

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *out) {
    size_t start = vstr_len(out);
    settings_out_t sink = {nullptr, 0, 0, out};
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &sink, &quoted);
    if (err != SETTINGS_OK) {
        vstr_cut_tail_bytes(out, vstr_len(out) - start);
    }
    return err;
}

settings_err_t settings_get_obj(const char *key, ql_obj_t *value) {
    vstr_t text;
    vstr_init(&text, 32);
    settings_out_t sink = {nullptr, 0, 0, &text};
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &sink, &quoted);
    if (err == SETTINGS_OK && quoted) {
        *value = ql_obj_new_str(vstr_str(&text), vstr_len(&text));
    }
    vstr_clear(&text);
    if (err != SETTINGS_OK || quoted) {
        return err;
    }
    // Each kind is a fresh lookup with its own fixed buffer, so a value too
    // long for a number's buffer is no number.
    bool flag;
    int32_t integer;
    ql_float_t real;
    if (settings_get_bool(key, &flag) == SETTINGS_OK) {
        *value = ql_obj_new_bool(flag);
    } else if (settings_read_int(key, &integer) == SETTINGS_OK) {
        *value = ql_obj_new_int(integer);
    } else if (settings_read_float(key, &real) == SETTINGS_OK) {
        *value = ql_obj_new_float(real);
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}
