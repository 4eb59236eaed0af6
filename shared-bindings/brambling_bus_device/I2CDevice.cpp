// brambling_bus_device.i2c_device.I2CDevice(i2c, device_address, probe=True)
#include <stdint.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/brambling_bus_device/__init__.h"

namespace {

// Expects an I2CDevice object: the cast itself checks nothing.
brambling_bus_device_i2cdevice_obj_t *self_of(ql_obj_t self_in) {
    return (brambling_bus_device_i2cdevice_obj_t *)QL_OBJ_TO_PTR(self_in);
}

ql_obj_t i2cdevice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_i2c, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_device_address, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_probe, QL_ARG_BOOL, {.u_bool = true}},
    };
    // Indexed by row of allowed_args: 0 is the bus, 1 the address, 2 the probe flag.
    ql_arg_val_t parsed[3];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed_args, parsed);
    brambling_bus_device_i2cdevice_obj_t *self = (brambling_bus_device_i2cdevice_obj_t *)ql_obj_malloc_helper(
        sizeof(brambling_bus_device_i2cdevice_obj_t), type);
    common_hal_brambling_bus_device_i2cdevice_construct(self, parsed[0].u_obj, (uint8_t)parsed[1].u_int);
    // Probing needs the bus and address that construct has just been given, so it comes second. If
    // nothing answers it raises and the caller gets no object; probe=False allows a device to be
    // set up before it is able to answer.
    if (parsed[2].u_bool) {
        common_hal_brambling_bus_device_i2cdevice_probe_for_device(self);
    }
    return QL_OBJ_FROM_PTR(self);
}

// Returns the device itself, so "with device as d" binds d to it. The bus lock is held from here
// until i2cdevice_exit.
ql_obj_t i2cdevice_enter(ql_obj_t self_in) {
    common_hal_brambling_bus_device_i2cdevice_lock(self_of(self_in));
    return self_in;
}
QL_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

// Receives self plus the exception type, value and traceback, hence exactly 4 arguments. It
// unlocks whether or not the block failed, and returning None lets an exception carry on out of
// the with block.
ql_obj_t i2cdevice_exit(size_t, const ql_obj_t *args) {
    common_hal_brambling_bus_device_i2cdevice_unlock(self_of(args[0]));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// Keyword pairs for a slice; an end left at the maximum is not passed on,
// so the bus applies its own default.
size_t slice_keywords(ql_obj_t *kw, qstr start_name, ql_int_t start, qstr end_name, ql_int_t end) {
    // Counts pairs, not array slots, so the caller needs room for four objects per slice. Start 2
    // with no end gives 1 pair in kw[0] and kw[1]; start 2 and end 6 give 2 pairs in kw[0] to
    // kw[3].
    size_t n = 0;
    kw[2 * n] = ql_obj_new_qstr(start_name);
    kw[2 * n + 1] = ql_obj_new_int(start);
    n++;
    // INT32_MAX is the default in the argument tables, so it means that no end was given; passing
    // that number explicitly has the same effect.
    if (end != INT32_MAX) {
        kw[2 * n] = ql_obj_new_qstr(end_name);
        kw[2 * n + 1] = ql_obj_new_int(end);
        n++;
    }
    return n;
}

// readinto(buffer, *, start=0, end=maxsize) and write(buffer, ...): the
// bus's readfrom_into / writeto with the device's address.
ql_obj_t transfer(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, qstr bus_method) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    brambling_bus_device_i2cdevice_obj_t *self = self_of(args[0]);
    ql_arg_val_t parsed[3];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed_args, parsed);
    // The device's address goes in front of the buffer, so readinto(buf, start=1, end=3) becomes
    // readfrom_into(address, buf, start=1, end=3) on the bus.
    ql_obj_t pos[2] = {ql_obj_new_small_int(self->device_address), parsed[0].u_obj};
    ql_obj_t kw[4];
    size_t n_kw = slice_keywords(kw, QL_QSTR_start, parsed[1].u_int, QL_QSTR_end, parsed[2].u_int);
    // The bus method is looked up by name, so the bus can be any object that offers it. Its result
    // is dropped. The lock is not taken here: that is the job of the surrounding with block.
    brambling_bus_device_call(self->i2c, bus_method, 2, pos, n_kw, kw);
    return QL_CONST_NONE;
}

ql_obj_t i2cdevice_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    return transfer(n_args, args, kw_args, QL_QSTR_readfrom_into);
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

ql_obj_t i2cdevice_write(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    return transfer(n_args, args, kw_args, QL_QSTR_writeto);
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

// write_then_readinto(out_buffer, in_buffer, *, out_start=0,
// out_end=maxsize, in_start=0, in_end=maxsize)
ql_obj_t i2cdevice_write_then_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
        {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    brambling_bus_device_i2cdevice_obj_t *self = self_of(args[0]);
    ql_arg_val_t parsed[6];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 6, allowed_args, parsed);
    ql_obj_t pos[3] = {ql_obj_new_small_int(self->device_address), parsed[0].u_obj, parsed[1].u_obj};
    // Two slices of up to two pairs, two slots a pair.
    ql_obj_t kw[8];
    size_t n_kw = slice_keywords(kw, QL_QSTR_out_start, parsed[2].u_int, QL_QSTR_out_end, parsed[3].u_int);
    // The second slice starts right after the first, at slot 2 * n_kw: kw[2] if out_end was left
    // out, kw[4] if it was given. The sum is then the total number of pairs.
    n_kw += slice_keywords(kw + 2 * n_kw, QL_QSTR_in_start, parsed[4].u_int, QL_QSTR_in_end, parsed[5].u_int);
    // Write and read go to the bus as one call, so the bus object decides how the two are joined.
    brambling_bus_device_call(self->i2c, QL_QSTR_writeto_then_readfrom, 3, pos, n_kw, kw);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const ql_rom_map_elem_t i2cdevice_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&i2cdevice_enter_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&i2cdevice_exit_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&i2cdevice_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&i2cdevice_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_write_then_readinto), QL_OBJ_FROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
QL_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_dict_table);

// Globals of the i2c_device submodule, which the package's own table links in.
const ql_rom_map_elem_t i2c_device_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_brambling_bus_device_dot_i2c_device)},
    {ql_obj_new_qstr(QL_QSTR_I2CDevice), QL_OBJ_FROM_PTR(&brambling_bus_device_i2cdevice_type)},
};

} // namespace

// The type and the globals are defined outside the unnamed namespace so that they are the objects
// the header declares extern. Those declarations also let the table above point to the type before
// this definition.
QL_DEFINE_CONST_OBJ_TYPE(brambling_bus_device_i2cdevice_type, QL_QSTR_I2CDevice, QL_TYPE_FLAG_NONE, make_new,
                         i2cdevice_make_new, locals_dict, &i2cdevice_locals_dict);
QL_DEFINE_CONST_DICT(brambling_bus_device_i2c_device_module_globals, i2c_device_module_globals_table);
