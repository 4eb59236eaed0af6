// The supervisor module: the running program's handle on the run cycle.
// Every function is a thin binding over state the supervisor owns.
#include <string.h>

#include "py/argcheck.h"
#include "py/builtin.h"
#include "extmod/vfs.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/saved_traceback.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"

// The terminal's restart, with the display area that lands.
[[gnu::weak]] void supervisor_reset_terminal(uint16_t x_pixels, uint16_t y_pixels);

namespace {

ql_obj_t supervisor_reload() {
    // Passes on the reason that Python code sees as RunReason.SUPERVISOR_RELOAD, which tells this
    // request apart from an auto-reload.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A 29-bit millisecond counter that starts 65536 ms below its wrap, so
// programs meet the wrap about a minute after power-up.
ql_obj_t supervisor_ticks_ms() {
    uint64_t ms = supervisor_ticks_ms64();
    // The subtraction is unsigned, so it wraps cleanly during the first 65536 ms. At ms 0 the
    // masked result is 536805376, which is 2^29 less 65536; at ms 65536 it reaches 0 and counts up
    // from there.
    return ql_obj_new_small_int((ql_int_t)((ms - 65536) & SUPERVISOR_TICKS_MS_MASK));
}
QL_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// A copy on the collected heap: the saved block is freed when this run
// ends, while a str made from it may still be reachable then (a finaliser,
// a display's text).
ql_obj_t supervisor_get_previous_traceback() {
    const char *text = saved_traceback_text();
    // No saved text and an empty one are treated alike, so callers only have to test for None.
    if (text == nullptr || text[0] == '\0') {
        return QL_CONST_NONE;
    }
    return ql_obj_new_str(text, strlen(text));
}
QL_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

ql_obj_t supervisor_get_setting(size_t n_args, const ql_obj_t *args) {
    const char *key = ql_obj_str_get_str(args[0]);
    ql_obj_t default_value = n_args > 1 ? args[1] : QL_CONST_NONE;
    // Left unset until settings_get_obj reports SETTINGS_OK, so it must not be read on the other
    // paths.
    ql_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    // A settings source that cannot be opened counts the same as a missing key, so programs get
    // their default in both cases. Any other error raises ValueError, so a bad value is not hidden
    // behind the default.
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_value;
    }
    ql_raise_ValueError_varg(QL_ERROR_TEXT("Invalid %q"), QL_QSTR_value);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

// str or None, else TypeError naming the argument.
const char *str_or_none(ql_obj_t value, qstr name, const char *none) {
    // The caller chooses what None turns into: set_next_code_file asks for an empty string for the
    // filename but a null pointer for the working directory, where null means none was given.
    if (value == QL_CONST_NONE) {
        return none;
    }
    if (!ql_obj_is_str(value)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q or %q, not %q"), name, QL_QSTR_str,
                                QL_QSTR_None, ql_obj_get_type(value)->name);
    }
    return ql_obj_str_get_str(value);
}

// Answers yes or no and does not let an exception from the lookup escape, so callers can release
// their own memory afterwards and raise their own error.
bool path_exists(const char *path) {
    if (path[0] == '\0') {
        return true; // the current directory
    }
    nlr_buf_t nlr;
    // The push returns 0 the first time. If the lookup raises, control comes back here with a
    // nonzero result, skips the block and reaches the final return false.
    if (nlr_push(&nlr) == 0) {
        bool exists = ql_vfs_import_stat(path) != QL_IMPORT_STAT_NO_EXIST;
        // The handler lives in this stack frame and has to be unlinked before returning normally,
        // or a later exception would jump into a frame that is gone.
        nlr_pop();
        return exists;
    }
    return false;
}

ql_obj_t supervisor_set_next_code_file(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    // Positions in the parsed array, so the order must match the rows of allowed_args below.
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_filename, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_working_directory, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_reload_on_success, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_reload_on_error, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_success, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_error, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_sticky_on_reload, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t parsed[7];
    // The count 7 has to agree with both the table and the parsed array. Everything after filename
    // is keyword-only, which keeps the five flags from being mixed up by position.
    ql_arg_parse_all(n_args, args, kw_args, 7, allowed_args, parsed);
    const char *filename = str_or_none(parsed[ARG_filename].u_obj, QL_QSTR_filename, "");
    const char *working_directory =
        str_or_none(parsed[ARG_working_directory].u_obj, QL_QSTR_working_directory, nullptr);

    // The file is looked for where it will run: a relative name in the
    // working directory when one is given.
    vstr_t path;
    vstr_init(&path, 32);
    // With working directory "/app", the name "main.py" is looked up as "/app/main.py", while
    // "/lib/main.py" is used as given. An empty filename stays empty and passes the existence
    // test.
    if (working_directory != nullptr && filename[0] != '\0' && filename[0] != '/') {
        vstr_add_str(&path, working_directory);
        // Adds a slash only where one is missing, so "/app/" does not become "/app//". The length
        // test comes first because the index of the last character would underflow on an empty
        // string.
        if (vstr_len(&path) == 0 || vstr_str(&path)[vstr_len(&path) - 1] != '/') {
            vstr_add_byte(&path, '/');
        }
    }
    vstr_add_str(&path, filename);
    bool found = path_exists(vstr_null_terminated_str(&path));
    // Freed before the result is examined, because the raises below leave by a jump and no later
    // line would run to release the buffer.
    vstr_clear(&path);
    if (!found) {
        ql_raise_ValueError(QL_ERROR_TEXT("File not found"));
    }
    // Tested after the file, so when both are missing the error is "File not found".
    if (working_directory != nullptr && !path_exists(working_directory)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("Invalid %q"), QL_QSTR_working_directory);
    }

    // Packs the five booleans into one byte, one flag constant each; leaving them all out gives 0.
    uint8_t options = 0;
    options |= parsed[ARG_reload_on_success].u_bool ? NEXT_CODE_RELOAD_ON_SUCCESS : 0;
    options |= parsed[ARG_reload_on_error].u_bool ? NEXT_CODE_RELOAD_ON_ERROR : 0;
    options |= parsed[ARG_sticky_on_success].u_bool ? NEXT_CODE_STICKY_ON_SUCCESS : 0;
    options |= parsed[ARG_sticky_on_error].u_bool ? NEXT_CODE_STICKY_ON_ERROR : 0;
    options |= parsed[ARG_sticky_on_reload].u_bool ? NEXT_CODE_STICKY_ON_RELOAD : 0;
    // The filename and directory go over as separate strings, not as the joined path, which served
    // only the lookup. A false result is reported as a failed allocation of the size the block
    // would have needed.
    if (!next_code_set(filename, working_directory, options)) {
        m_malloc_fail(next_code_block_size(filename, working_directory));
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

ql_obj_t supervisor_reset_terminal_fun(ql_obj_t x_pixels, ql_obj_t y_pixels) {
    // Both arguments are converted before the terminal is looked for, so a value that is not an
    // integer raises even in a build without one.
    uint16_t x = (uint16_t)ql_obj_get_int(x_pixels);
    uint16_t y = (uint16_t)ql_obj_get_int(y_pixels);
    if (supervisor_reset_terminal) {
        supervisor_reset_terminal(x, y);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal_fun);

// Takes any mix of arguments so that the call reaches NotImplementedError and does not fail on the
// argument count.
ql_obj_t supervisor_set_usb_identification(size_t, const ql_obj_t *, ql_map_t *) {
    ql_raise_NotImplementedError(nullptr);
}
QL_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// SafeModeReason is present but bound to None, so reading the name works while using it as a class
// does not. The runtime and status_bar entries are single objects, not types, and programs use
// them directly.
const ql_rom_map_elem_t supervisor_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_supervisor)},
    {ql_obj_new_qstr(QL_QSTR_runtime), QL_OBJ_FROM_PTR(&supervisor_runtime_obj)},
    {ql_obj_new_qstr(QL_QSTR_reload), QL_OBJ_FROM_PTR(&supervisor_reload_obj)},
    {ql_obj_new_qstr(QL_QSTR_RunReason), QL_OBJ_FROM_PTR(&supervisor_run_reason_type)},
    {ql_obj_new_qstr(QL_QSTR_SafeModeReason), QL_CONST_NONE},
    {ql_obj_new_qstr(QL_QSTR_set_next_code_file), QL_OBJ_FROM_PTR(&supervisor_set_next_code_file_obj)},
    {ql_obj_new_qstr(QL_QSTR_ticks_ms), QL_OBJ_FROM_PTR(&supervisor_ticks_ms_obj)},
    {ql_obj_new_qstr(QL_QSTR_get_previous_traceback), QL_OBJ_FROM_PTR(&supervisor_get_previous_traceback_obj)},
    {ql_obj_new_qstr(QL_QSTR_get_setting), QL_OBJ_FROM_PTR(&supervisor_get_setting_obj)},
    {ql_obj_new_qstr(QL_QSTR_reset_terminal), QL_OBJ_FROM_PTR(&supervisor_reset_terminal_obj)},
    {ql_obj_new_qstr(QL_QSTR_set_usb_identification), QL_OBJ_FROM_PTR(&supervisor_set_usb_identification_obj)},
    {ql_obj_new_qstr(QL_QSTR_status_bar), QL_OBJ_FROM_PTR(&supervisor_status_bar_singleton)},
};

} // namespace

QL_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);
