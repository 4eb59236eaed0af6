// The usb_cdc module: which CDC-ACM channels the USB device offers (chosen
// in boot.py, before the device starts), and the channels themselves.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

// Static objects, one per channel, so the module table can point at them without any allocation.
// The channel pointers stay null until usb_cdc_module_set_channels runs.
usb_cdc_serial_pyobj_t console_obj = {{&usb_cdc_serial_type}, nullptr};
usb_cdc_serial_pyobj_t data_obj = {{&usb_cdc_serial_type}, nullptr};

// Turns a refusal by the port into a Python RuntimeError.
void check(bool accepted) {
    if (!accepted) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("Cannot change USB devices now"));
    }
}

// enable(*, console=True, data=False)
ql_obj_t usb_cdc_enable(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    // Each call sets both wishes, with the defaults filling in what is left out: enable(data=True)
    // also asks for the console.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_console, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_data, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t parsed[2];
    ql_arg_parse_all(n_args, args, kw_args, 2, allowed_args, parsed);
    check(common_hal_usb_cdc_enable(parsed[ARG_console].u_bool, parsed[ARG_data].u_bool));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

ql_obj_t usb_cdc_disable() {
    check(common_hal_usb_cdc_disable());
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// Row numbers in the table below, counted from 0. Adding or moving a row ahead of these two means
// changing them, or the channels would overwrite other entries.
enum : size_t { CONSOLE_ENTRY = 2, DATA_ENTRY = 3 };

// In RAM: the two channel entries are filled in when USB starts.
ql_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_usb_cdc)},
    {ql_obj_new_qstr(QL_QSTR_Serial), QL_OBJ_FROM_PTR(&usb_cdc_serial_type)},
    {ql_obj_new_qstr(QL_QSTR_console), QL_CONST_NONE},
    {ql_obj_new_qstr(QL_QSTR_data), QL_CONST_NONE},
    {ql_obj_new_qstr(QL_QSTR_disable), QL_OBJ_FROM_PTR(&usb_cdc_disable_obj)},
    {ql_obj_new_qstr(QL_QSTR_enable), QL_OBJ_FROM_PTR(&usb_cdc_enable_obj)},
};

} // namespace

// A null channel shows as None in the module, so Python code gets no object whose channel pointer
// is null from these entries.
void usb_cdc_module_set_channels(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data) {
    console_obj.serial = console;
    data_obj.serial = data;
    usb_cdc_module_globals_table[CONSOLE_ENTRY].value =
        console != nullptr ? QL_OBJ_FROM_PTR(&console_obj) : QL_CONST_NONE;
    usb_cdc_module_globals_table[DATA_ENTRY].value = data != nullptr ? QL_OBJ_FROM_PTR(&data_obj) : QL_CONST_NONE;
}

// The dictionary is constant but refers to the table in RAM, so entries changed later are seen
// through it.
QL_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);
