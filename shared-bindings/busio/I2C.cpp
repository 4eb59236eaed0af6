// busio.I2C: the board's I2C bus (made by board.I2C(); building one from
// pins is refused on this board).
#include "shared-bindings/busio/I2C.h"

#include <stdint.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Converts the Python object to the bus struct without any deinit or lock check; operations that
// need those checks go through locked_self.
busio_i2c_obj_t *self_of(ql_obj_t self_in) {
    return (busio_i2c_obj_t *)QL_OBJ_TO_PTR(self_in);
}

// Gate for probe, scan and the transfers. It tests deinit before the lock, so a closed bus reports
// that it is closed rather than that a lock is needed. It only checks the lock: Python code must
// have taken it with try_lock and must release it with unlock.
busio_i2c_obj_t *locked_self(ql_obj_t self_in) {
    busio_i2c_obj_t *self = self_of(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    if (!common_hal_busio_i2c_has_lock(self)) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Turns a transfer result into Python's error form: 0 returns quietly, anything else is used
// directly as the errno of an OSError. A result of 5, for example, raises OSError(5).
void check_result(uint8_t result) {
    if (result != 0) {
        ql_raise_OSError(result);
    }
}

// Ends in an exception on every path. Arguments and pins are checked first, so a missing argument
// or a pin already in use gives its own error, and only a well-formed call reaches
// NotImplementedError. The frequency and timeout values are accepted but not read.
ql_obj_t i2c_make_new(const ql_obj_type_t *, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_scl, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_sda, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_frequency, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 100000}},
        {QL_QSTR_timeout, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 255}},
    };
    ql_arg_val_t parsed[4];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed_args, parsed);
    validate_obj_is_free_pin(parsed[0].u_obj, QL_QSTR_scl);
    validate_obj_is_free_pin(parsed[1].u_obj, QL_QSTR_sda);
    ql_raise_NotImplementedError_varg(QL_ERROR_TEXT("Use device tree to define %q devices"), (qstr)QL_QSTR_I2C);
}

// Goes through self_of rather than locked_self, so it needs no lock and a repeated call raises
// nothing at this level. The same function serves __del__, which may run after an explicit deinit.
ql_obj_t i2c_deinit(ql_obj_t self_in) {
    common_hal_busio_i2c_deinit(self_of(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

// Reports the outcome as a bool instead of raising, so Python code can loop until it returns True.
ql_obj_t i2c_try_lock(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_busio_i2c_try_lock(self_of(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

ql_obj_t i2c_unlock(ql_obj_t self_in) {
    common_hal_busio_i2c_unlock(self_of(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

// Needs the lock like a transfer, but an address that does not answer gives False, not an OSError.
ql_obj_t i2c_probe(ql_obj_t self_in, ql_obj_t address) {
    busio_i2c_obj_t *self = locked_self(self_in);
    return ql_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)ql_obj_get_int(address)));
}
QL_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

// The addresses 0x08-0x77 that answer.  Background work runs between
// probes, and a pending Ctrl-C ends the scan.
ql_obj_t i2c_scan(ql_obj_t self_in) {
    // The lock is checked once, before the loop, and is still held when the scan ends, so the
    // caller must unlock.
    busio_i2c_obj_t *self = locked_self(self_in);
    ql_obj_t found = ql_obj_new_list(0, nullptr);
    // Covers 112 addresses, 8 to 119, in rising order, so the list comes out sorted: devices at
    // 0x3C and 0x68 give [60, 104].
    for (int address = 0x08; address <= 0x77; address++) {
        background_callback_run_all();
        // An exception raised here leaves the function before the return, so the addresses found
        // so far are lost rather than returned as a partial list.
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (common_hal_busio_i2c_probe(self, (uint8_t)address)) {
            ql_obj_list_append(found, ql_obj_new_small_int(address));
        }
    }
    return found;
}
QL_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

// readfrom_into(address, buffer, *, start=0, end=maxsize)
ql_obj_t i2c_readfrom_into(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    // args[0] is the bus itself. Checking it before parsing means a closed or unlocked bus is
    // reported ahead of any mistake in the other arguments.
    busio_i2c_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[4];
    // Skips self, hence n_args - 1 and args + 1. The parsed values follow the order of
    // allowed_args, so moving a table entry means changing the indexes used below.
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed_args, parsed);
    uint8_t *data;
    size_t length;
    ferrule_buffer_slice(parsed[1].u_obj, QL_BUFFER_WRITE, parsed[2].u_int, parsed[3].u_int, &data, &length);
    // The minimum applies to the slice, not the whole buffer: start=4, end=4 on an 8-byte buffer
    // selects nothing and is refused before the bus is used.
    ql_arg_validate_length_min(length, 1, QL_QSTR_buffer);
    check_result(common_hal_busio_i2c_read(self, (uint16_t)parsed[0].u_int, data, length));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

// writeto(address, buffer, *, start=0, end=maxsize)
ql_obj_t i2c_writeto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    busio_i2c_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[4];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed_args, parsed);
    uint8_t *data;
    size_t length;
    // Asks only for read access, so an immutable bytes object will do, whereas readfrom_into needs
    // a writable buffer. No minimum length is set, so an empty slice is passed on to the write.
    ferrule_buffer_slice(parsed[1].u_obj, QL_BUFFER_READ, parsed[2].u_int, parsed[3].u_int, &data, &length);
    check_result(common_hal_busio_i2c_write(self, (uint16_t)parsed[0].u_int, data, length));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

// writeto_then_readfrom(address, out_buffer, in_buffer, *, out_start=0,
// out_end=maxsize, in_start=0, in_end=maxsize)
ql_obj_t i2c_writeto_then_readfrom(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
        {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    busio_i2c_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[7];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 7, allowed_args, parsed);
    uint8_t *out_data, *in_data;
    size_t out_length, in_length;
    // Each buffer has its own start and end, and the two lengths need not match: a 1-byte register
    // number can be followed by a 6-byte read. Only the incoming slice must hold at least one
    // byte.
    ferrule_buffer_slice(parsed[1].u_obj, QL_BUFFER_READ, parsed[3].u_int, parsed[4].u_int, &out_data, &out_length);
    ferrule_buffer_slice(parsed[2].u_obj, QL_BUFFER_WRITE, parsed[5].u_int, parsed[6].u_int, &in_data, &in_length);
    ql_arg_validate_length_min(in_length, 1, QL_QSTR_in_buffer);
    // Both halves go down in a single call with a single result, so an error does not tell whether
    // the write or the read failed.
    check_result(
        common_hal_busio_i2c_write_read(self, (uint16_t)parsed[0].u_int, out_data, out_length, in_data, in_length));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

// __enter__ and __exit__ let the bus be used in a with statement. __del__ shares the deinit
// function, so finalising and explicit closing take the same path.
const ql_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_deinit), QL_OBJ_FROM_PTR(&i2c_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&i2c_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&ferrule_identity_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&default___exit___obj)},
    {ql_obj_new_qstr(QL_QSTR_probe), QL_OBJ_FROM_PTR(&i2c_probe_obj)},
    {ql_obj_new_qstr(QL_QSTR_scan), QL_OBJ_FROM_PTR(&i2c_scan_obj)},
    {ql_obj_new_qstr(QL_QSTR_try_lock), QL_OBJ_FROM_PTR(&i2c_try_lock_obj)},
    {ql_obj_new_qstr(QL_QSTR_unlock), QL_OBJ_FROM_PTR(&i2c_unlock_obj)},
    {ql_obj_new_qstr(QL_QSTR_readfrom_into), QL_OBJ_FROM_PTR(&i2c_readfrom_into_obj)},
    {ql_obj_new_qstr(QL_QSTR_writeto), QL_OBJ_FROM_PTR(&i2c_writeto_obj)},
    {ql_obj_new_qstr(QL_QSTR_writeto_then_readfrom), QL_OBJ_FROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
QL_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_dict_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, QL_QSTR_I2C, QL_TYPE_FLAG_NONE, make_new, i2c_make_new, locals_dict,
                         &busio_i2c_locals_dict);
