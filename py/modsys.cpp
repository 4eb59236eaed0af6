// The sys module.  Its constant part is a fixed table; what lives in the VM
// state (path, modules) or cannot be a constant record in flash (maxsize, a
// big integer) is answered by the module's attribute delegation.
#include "py/objmodule.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// The console streams, provided by the console module.
extern const ql_obj_base_t ql_sys_stdin_obj [[gnu::weak]];
extern const ql_obj_base_t ql_sys_stdout_obj [[gnu::weak]];
extern const ql_obj_base_t ql_sys_stderr_obj [[gnu::weak]];

#define QL_CONST_STR(text) {{&ql_type_str}, 0, sizeof(text) - 1, (const byte *)(text)}

static const char version_text[] = "3.4.0; Ferrule " FERRULE_VERSION " on " FERRULE_BUILD_DATE;
static const ql_obj_str_t version_obj = QL_CONST_STR(version_text);
static const ql_obj_str_t machine_obj = QL_CONST_STR("FRDM-RW612 with rw612");

static const struct {
    ql_obj_base_t base;
    size_t len;
    ql_obj_t items[3];
} version_info_obj = {{&ql_type_tuple}, 3, {ql_obj_new_small_int(3), ql_obj_new_small_int(4), ql_obj_new_small_int(0)}};

// The product version as (major, minor, micro, release level).
static const struct {
    ql_obj_base_t base;
    size_t len;
    ql_obj_t items[4];
} impl_version_obj = {{&ql_type_tuple}, 4,
                      {ql_obj_new_small_int(0), ql_obj_new_small_int(1), ql_obj_new_small_int(0),
                       ql_obj_new_qstr(QL_QSTR_)}};

// sys.implementation: a named record of four fields.
static const qstr impl_fields[] = {QL_QSTR_name, QL_QSTR_version, QL_QSTR__machine, QL_QSTR__qlx};
static const ql_obj_t impl_values[] = {ql_obj_new_qstr(QL_QSTR_ferrule), QL_OBJ_FROM_PTR(&impl_version_obj),
                                       QL_OBJ_FROM_PTR(&machine_obj), ql_obj_new_small_int(774)};
static_assert(sizeof(impl_fields) / sizeof(impl_fields[0]) == sizeof(impl_values) / sizeof(impl_values[0]));

static void impl_print(const ql_print_t *print, ql_obj_t, ql_print_kind_t) {
    ql_print_str(print, "(");
    for (size_t i = 0; i < sizeof(impl_fields) / sizeof(impl_fields[0]); i++) {
        ql_printf(print, i == 0 ? "%q=" : ", %q=", impl_fields[i]);
        ql_obj_print_helper(print, impl_values[i], PRINT_REPR);
    }
    ql_print_str(print, ")");
}

static void impl_attr(ql_obj_t, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return; // read only
    }
    for (size_t i = 0; i < sizeof(impl_fields) / sizeof(impl_fields[0]); i++) {
        if (impl_fields[i] == attr) {
            dest[0] = impl_values[i];
            return;
        }
    }
}

static QL_DEFINE_CONST_OBJ_TYPE(sys_implementation_type, QL_QSTR_implementation, QL_TYPE_FLAG_NONE, print,
                                impl_print, attr, impl_attr);
static const ql_obj_base_t implementation_obj = {&sys_implementation_type};

// exit([code]): SystemExit with the code, or with no arguments.
static ql_obj_t sys_exit(size_t n_args, const ql_obj_t *args) {
    if (n_args == 0) {
        ql_raise_obj(ql_obj_new_exception(&ql_type_SystemExit));
    }
    ql_raise_obj(ql_obj_new_exception_args(&ql_type_SystemExit, 1, args));
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

static const ql_rom_map_elem_t sys_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_sys)},
    {ql_obj_new_qstr(QL_QSTR_argv), QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj))},
    {ql_obj_new_qstr(QL_QSTR_version), QL_OBJ_FROM_PTR(&version_obj)},
    {ql_obj_new_qstr(QL_QSTR_version_info), QL_OBJ_FROM_PTR(&version_info_obj)},
    {ql_obj_new_qstr(QL_QSTR_implementation), QL_OBJ_FROM_PTR(&implementation_obj)},
    {ql_obj_new_qstr(QL_QSTR_platform), ql_obj_new_qstr(QL_QSTR_Zephyr)},
    {ql_obj_new_qstr(QL_QSTR_byteorder), ql_obj_new_qstr(QL_QSTR_little)},
    {ql_obj_new_qstr(QL_QSTR_exit), QL_OBJ_FROM_PTR(&sys_exit_obj)},
};
QL_DEFINE_CONST_DICT(ql_module_sys_globals, sys_module_globals_table);

// The state-held attributes: path may be replaced or deleted; modules,
// maxsize and the streams are read only.
bool ql_module_sys_attr(qstr attr, ql_obj_t *dest) {
    bool load = dest[0] == QL_OBJ_VOID;
    if (attr == QL_QSTR_path) {
        if (load) {
            dest[0] = QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH];
        } else {
            QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = dest[1];
            dest[0] = QL_OBJ_VOID;
        }
        return true;
    }
    if (!load) {
        return false;
    }
    switch (attr) {
        case QL_QSTR_modules:
            dest[0] = QL_OBJ_FROM_PTR(QL_STATE_VM(ql_loaded_modules_dict));
            return true;
        case QL_QSTR_maxsize:
            dest[0] = ql_obj_new_int(2147483647);
            return true;
        case QL_QSTR_stdin:
            dest[0] = QL_OBJ_FROM_PTR(&ql_sys_stdin_obj);
            break;
        case QL_QSTR_stdout:
            dest[0] = QL_OBJ_FROM_PTR(&ql_sys_stdout_obj);
            break;
        case QL_QSTR_stderr:
            dest[0] = QL_OBJ_FROM_PTR(&ql_sys_stderr_obj);
            break;
        default:
            return false;
    }
    return dest[0] != QL_OBJ_VOID; // a stream not linked into this build is absent
}
