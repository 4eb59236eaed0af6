// busio.SPI: the board's SPI bus (made by board.SPI(); building one from
// pins is refused on this board).
#include "shared-bindings/busio/SPI.h"

#include <stdint.h>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

busio_spi_obj_t *self_of(ql_obj_t self_in) {
    return (busio_spi_obj_t *)QL_OBJ_TO_PTR(self_in);
}

// First of two gates: it only requires that the bus is not deinited. Locking, unlocking and
// reading the frequency use it directly, since they must work without the lock being held.
busio_spi_obj_t *live_self(ql_obj_t self_in) {
    busio_spi_obj_t *self = self_of(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Second gate, for configure and the transfers. It builds on live_self, so a closed bus raises the
// deinit error before the lock is looked at.
busio_spi_obj_t *locked_self(ql_obj_t self_in) {
    busio_spi_obj_t *self = live_self(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// The SPI operations return only true or false, unlike the I2C ones with their errno, so every
// failure becomes the same OSError. That includes a wait abandoned because of a pending Ctrl-C.
void check_ok(bool ok) {
    if (!ok) {
        ql_raise_OSError(5); // EIO
    }
}

// Never returns an object. The checks run first, so a busy pin or a missing data pin gives its own
// error before the general refusal. half_duplex is accepted but not read.
ql_obj_t spi_make_new(const ql_obj_type_t *, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_clock, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_MOSI, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_MISO, QL_ARG_OBJ, {.u_rom_obj = QL_CONST_NONE}},
        {QL_QSTR_half_duplex, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t parsed[4];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed_args, parsed);
    validate_obj_is_free_pin(parsed[0].u_obj, QL_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(parsed[1].u_obj, QL_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(parsed[2].u_obj, QL_QSTR_MISO);
    // A None pin arrives as nullptr. One data line is enough: a clock with only MOSI passes this
    // test, while a clock alone raises ValueError.
    if (mosi == nullptr && miso == nullptr) {
        ql_raise_ValueError(QL_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    ql_raise_NotImplementedError_varg(QL_ERROR_TEXT("Use device tree to define %q devices"), (qstr)QL_QSTR_SPI);
}

// Uses self_of, not live_self, so closing a bus twice raises nothing at this level. __del__ relies
// on that when it follows an explicit deinit.
ql_obj_t spi_deinit(ql_obj_t self_in) {
    common_hal_busio_spi_deinit(self_of(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

// configure(*, baudrate=100000, polarity=0, phase=0, bits=8)
ql_obj_t spi_configure(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    // An omitted setting goes back to its default rather than keeping its last value:
    // configure(baudrate=1000000) also selects polarity 0, phase 0 and 8 bits.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_baudrate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 100000}},
        {QL_QSTR_polarity, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_phase, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_bits, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[4];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed_args, parsed);
    // The range is checked on the full integer and only then narrowed to a byte. Narrowing first
    // would let polarity=256 slip through as 0.
    uint8_t polarity = (uint8_t)ql_arg_validate_int_range(parsed[1].u_int, 0, 1, QL_QSTR_polarity);
    uint8_t phase = (uint8_t)ql_arg_validate_int_range(parsed[2].u_int, 0, 1, QL_QSTR_phase);
    // Only 8 and 9 are accepted as word sizes.
    uint8_t bits = (uint8_t)ql_arg_validate_int_range(parsed[3].u_int, 8, 9, QL_QSTR_bits);
    common_hal_busio_spi_configure(self, (uint32_t)parsed[0].u_int, polarity, phase, bits);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

// On a deinited bus this raises instead of returning False, so a loop that waits for the lock
// cannot spin forever on a closed object.
ql_obj_t spi_try_lock(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_busio_spi_try_lock(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

ql_obj_t spi_unlock(ql_obj_t self_in) {
    common_hal_busio_spi_unlock(live_self(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

// write(buffer, *, start=0, end=maxsize)
ql_obj_t spi_write(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[3];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed_args, parsed);
    uint8_t *data;
    size_t length;
    // The slice, not the whole buffer, is what gets sent. An empty slice is not refused here: the
    // write succeeds at once, so Python sees no error.
    ferrule_buffer_slice(parsed[0].u_obj, QL_BUFFER_READ, parsed[1].u_int, parsed[2].u_int, &data, &length);
    check_ok(common_hal_busio_spi_write(self, data, length));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

// readinto(buffer, *, start=0, end=maxsize, write_value=0)
ql_obj_t spi_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
        {QL_QSTR_write_value, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    // The lock is checked before the arguments are parsed, so an unlocked bus is reported ahead of
    // a bad buffer.
    busio_spi_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[4];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed_args, parsed);
    uint8_t *data;
    size_t length;
    ferrule_buffer_slice(parsed[0].u_obj, QL_BUFFER_WRITE, parsed[1].u_int, parsed[2].u_int, &data, &length);
    // SPI shifts a byte out for every byte it shifts in, so a read also needs something to send;
    // write_value supplies it, 0 unless the caller says otherwise.
    check_ok(common_hal_busio_spi_read(self, data, length, (uint8_t)parsed[3].u_int));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

// write_readinto(out_buffer, in_buffer, *, out_start=0, out_end=maxsize,
// in_start=0, in_end=maxsize)
ql_obj_t spi_write_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_out_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_in_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_out_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_out_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
        {QL_QSTR_in_start, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_in_end, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = INT32_MAX}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ql_arg_val_t parsed[6];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 6, allowed_args, parsed);
    uint8_t *out_data, *in_data;
    size_t out_length, in_length;
    ferrule_buffer_slice(parsed[0].u_obj, QL_BUFFER_READ, parsed[2].u_int, parsed[3].u_int, &out_data, &out_length);
    ferrule_buffer_slice(parsed[1].u_obj, QL_BUFFER_WRITE, parsed[4].u_int, parsed[5].u_int, &in_data, &in_length);
    // The transfer takes one length for both directions, so the slices must match, though the
    // buffers need not: a 10-byte out_buffer with out_end=4 pairs with a 4-byte in_buffer. This
    // test comes before any byte moves.
    if (out_length != in_length) {
        ql_raise_ValueError(QL_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check_ok(common_hal_busio_spi_transfer(self, out_data, in_data, out_length));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

// Needs a live bus but no lock, so the frequency can be read while the bus is unlocked.
ql_obj_t spi_get_frequency(ql_obj_t self_in) {
    return ql_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);

// The slots are getter, setter and deleter. With None in the last two, the frequency is read-only
// from Python; configure is the way to change it.
const ql_obj_property_t spi_frequency_property = {
    {&ql_type_property}, {QL_OBJ_FROM_PTR(&spi_get_frequency_obj), QL_CONST_NONE, QL_CONST_NONE}};

const ql_rom_map_elem_t busio_spi_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_deinit), QL_OBJ_FROM_PTR(&spi_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&spi_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&ferrule_identity_obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&default___exit___obj)},
    {ql_obj_new_qstr(QL_QSTR_configure), QL_OBJ_FROM_PTR(&spi_configure_obj)},
    {ql_obj_new_qstr(QL_QSTR_try_lock), QL_OBJ_FROM_PTR(&spi_try_lock_obj)},
    {ql_obj_new_qstr(QL_QSTR_unlock), QL_OBJ_FROM_PTR(&spi_unlock_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&spi_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&spi_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_write_readinto), QL_OBJ_FROM_PTR(&spi_write_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_frequency), QL_OBJ_FROM_PTR(&spi_frequency_property)},
};
QL_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_dict_table);

} // namespace

// The special-accessors flag goes with the property in the table above; the I2C type has no
// properties and uses no flag.
QL_DEFINE_CONST_OBJ_TYPE(busio_spi_type, QL_QSTR_SPI, QL_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, spi_make_new,
                         locals_dict, &busio_spi_locals_dict);
