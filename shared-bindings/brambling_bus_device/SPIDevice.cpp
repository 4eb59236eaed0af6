// brambling_bus_device.spi_device.SPIDevice(spi, chip_select=None, *,
// cs_active_value=False, baudrate=100000, polarity=0, phase=0, extra_clocks=0)
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/brambling_bus_device/__init__.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Expects an SPIDevice object: the cast itself checks nothing.
brambling_bus_device_spidevice_obj_t *self_of(ql_obj_t self_in) {
    return (brambling_bus_device_spidevice_obj_t *)QL_OBJ_TO_PTR(self_in);
}

ql_obj_t spidevice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_chip_select, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_cs_active_value, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_baudrate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 100000}},
        {QL_QSTR_polarity, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_phase, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_extra_clocks, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    // Indexed by row of allowed_args, so a row that is added or moved must be matched in the
    // construct call below.
    ql_arg_val_t parsed[7];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed_args, parsed);
    // Checked before allocation, so a wrong chip select raises before an object exists. None is
    // accepted and passed on as it is; the spi object gets no type check here.
    ql_arg_validate_type_or_none(parsed[1].u_obj, &digitalio_digitalinout_type, QL_QSTR_chip_select);
    brambling_bus_device_spidevice_obj_t *self = (brambling_bus_device_spidevice_obj_t *)ql_obj_malloc_helper(
        sizeof(brambling_bus_device_spidevice_obj_t), type);
    common_hal_brambling_bus_device_spidevice_construct(self, parsed[0].u_obj, parsed[1].u_obj, parsed[2].u_bool,
                                                        (uint32_t)parsed[3].u_int, (uint8_t)parsed[4].u_int,
                                                        (uint8_t)parsed[5].u_int, (uint8_t)parsed[6].u_int);
    return QL_OBJ_FROM_PTR(self);
}

// Hands back whatever the shared enter routine returns, and that is what the "as" name of a with
// statement is bound to. I2CDevice differs: it returns itself.
ql_obj_t spidevice_enter(ql_obj_t self_in) {
    return common_hal_brambling_bus_device_spidevice_enter(self_of(self_in));
}
QL_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// Takes self and the three exception arguments but uses only self, so clean-up is the same after
// success and failure. Returning None lets an exception propagate.
ql_obj_t spidevice_exit(size_t, const ql_obj_t *args) {
    common_hal_brambling_bus_device_spidevice_exit(self_of(args[0]));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

// Only the context-manager methods are offered: unlike I2CDevice, this type has no read or write
// method of its own.
const ql_rom_map_elem_t spidevice_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&spidevice_enter_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&spidevice_exit_obj)},
};
QL_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_dict_table);

// Globals of the spi_device submodule, which the package's own table links in.
const ql_rom_map_elem_t spi_device_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_brambling_bus_device_dot_spi_device)},
    {ql_obj_new_qstr(QL_QSTR_SPIDevice), QL_OBJ_FROM_PTR(&brambling_bus_device_spidevice_type)},
};

} // namespace

// Outside the unnamed namespace, to match the extern declarations in the header.
QL_DEFINE_CONST_OBJ_TYPE(brambling_bus_device_spidevice_type, QL_QSTR_SPIDevice, QL_TYPE_FLAG_NONE, make_new,
                         spidevice_make_new, locals_dict, &spidevice_locals_dict);
QL_DEFINE_CONST_DICT(brambling_bus_device_spi_device_module_globals, spi_device_module_globals_table);
