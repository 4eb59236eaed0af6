// usb_cdc.Serial: a CDC-ACM channel as a Python stream.  Not constructible
// from Python; the module hands out the channels that the USB device
// started with.
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-bindings/usb_cdc/__init__.h"

namespace {

// The invalid-argument error that serial_ioctl reports for requests other than flush and poll.
constexpr int NEWLIB_EINVAL = 22;

// The cast is unchecked, so `self` must be a usb_cdc.Serial object. Its channel pointer is filled
// in by usb_cdc_module_set_channels.
usb_cdc_serial_obj_t *serial_of(ql_obj_t self) {
    return ((const usb_cdc_serial_pyobj_t *)QL_OBJ_TO_PTR(self))->serial;
}

// The error argument is unused: a timeout shows up as a short count, possibly 0, and not as an
// error. A request for no bytes returns without touching the channel.
ql_uint_t serial_read(ql_obj_t self, void *buf, ql_uint_t size, int *) {
    if (size == 0) {
        return 0;
    }
    return common_hal_usb_cdc_serial_read(serial_of(self), (uint8_t *)buf, size);
}

ql_uint_t serial_write(ql_obj_t self, const void *buf, ql_uint_t size, int *) {
    return common_hal_usb_cdc_serial_write(serial_of(self), (const uint8_t *)buf, size);
}

ql_uint_t serial_ioctl(ql_obj_t self, ql_uint_t request, uintptr_t arg, int *errcode) {
    // Nothing is left to flush, because a write returns only after sending every byte.
    if (request == QL_STREAM_FLUSH) {
        return 0;
    }
    // The answer holds just the events that were asked for. Reading is ready when at least one
    // byte waits, and writing always is: asking for both with no input waiting returns only the
    // write flag.
    if (request == QL_STREAM_POLL) {
        ql_uint_t ready = 0;
        if ((arg & QL_STREAM_POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(serial_of(self)) > 0) {
            ready |= QL_STREAM_POLL_RD;
        }
        return ready | (arg & QL_STREAM_POLL_WR);
    }
    *errcode = NEWLIB_EINVAL;
    return QL_STREAM_ERROR;
}

const ql_stream_p_t serial_stream_p = {QL_QSTR_protocol_stream, 0, serial_read, serial_write, serial_ioctl};

// Negative timeouts mean "wait forever" and read as None.
ql_obj_t timeout_obj(float seconds) {
    // Zero is not negative, so a timeout of 0 reads back as 0.0 and not as None.
    return seconds < 0 ? QL_CONST_NONE : ql_obj_new_float(seconds);
}

// The reverse of timeout_obj: None is stored as -1, which reads back as None.
float timeout_value(ql_obj_t value) {
    return value == QL_CONST_NONE ? -1.0f : ql_obj_get_float(value);
}

// Handles loads, stores and deletes. A load has dest[0] void; a store carries the new value in
// dest[1]; a delete has dest[1] void and matches neither flag.
void serial_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    usb_cdc_serial_obj_t *self = serial_of(self_in);
    bool load = dest[0] == QL_OBJ_VOID;
    bool store = !load && dest[1] != QL_OBJ_VOID;
    switch (attr) {
        case QL_QSTR_in_waiting:
            // Only loads are answered. A store leaves dest[0] as it was, which tells the caller
            // that the attribute cannot be set.
            if (load) {
                dest[0] = ql_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(self));
            }
            return;
        case QL_QSTR_out_waiting:
            if (load) {
                // Constant, since a write hands over all its bytes before it returns.
                dest[0] = ql_obj_new_small_int(0);
            }
            return;
        case QL_QSTR_connected:
            if (load) {
                dest[0] = ql_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self));
            }
            return;
        case QL_QSTR_timeout:
            if (load) {
                dest[0] = timeout_obj(common_hal_usb_cdc_serial_get_timeout(self));
            } else if (store) {
                common_hal_usb_cdc_serial_set_timeout(self, timeout_value(dest[1]));
                // Clearing dest[0] reports that the store was done; without it the caller would
                // treat the assignment as failed.
                dest[0] = QL_OBJ_VOID;
            }
            return;
        case QL_QSTR_write_timeout:
            if (load) {
                dest[0] = timeout_obj(common_hal_usb_cdc_serial_get_write_timeout(self));
            } else if (store) {
                common_hal_usb_cdc_serial_set_write_timeout(self, timeout_value(dest[1]));
                dest[0] = QL_OBJ_VOID;
            }
            return;
        default:
            // Tells the caller to go on looking in serial_locals_dict, where the methods are.
            dest[1] = QL_OBJ_SIGNAL; // the methods
            return;
    }
}

ql_obj_t serial_reset_input_buffer(ql_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial_of(self));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

// No output is held back, as out_waiting shows, so there is nothing to discard.
ql_obj_t serial_reset_output_buffer(ql_obj_t) {
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

const ql_rom_map_elem_t serial_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_flush), QL_OBJ_FROM_PTR(&ql_stream_flush_obj)},
    {ql_obj_new_qstr(QL_QSTR_read), QL_OBJ_FROM_PTR(&ql_stream_read_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&ql_stream_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_readline), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {ql_obj_new_qstr(QL_QSTR_readlines), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&ql_stream_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_reset_input_buffer), QL_OBJ_FROM_PTR(&serial_reset_input_buffer_obj)},
    {ql_obj_new_qstr(QL_QSTR_reset_output_buffer), QL_OBJ_FROM_PTR(&serial_reset_output_buffer_obj)},
};
QL_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

} // namespace

// There is no make_new entry, which is why Python code cannot construct one. The stream flag makes
// iteration yield lines, and the protocol entry is what the generic stream methods in the locals
// table call into.
QL_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, QL_QSTR_Serial, QL_TYPE_FLAG_ITER_STREAM, attr, serial_attr, protocol,
                         &serial_stream_p, locals_dict, &serial_locals_dict);
