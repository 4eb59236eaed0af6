// supervisor.runtime: the run cycle's state as properties of one static
// object.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

// The primary display, where displays are part of the build.
[[gnu::weak]] ql_obj_t supervisor_runtime_get_display();
// Weak declarations resolve to a null address when no definition is linked in, so both display
// functions must be tested before they are called.
[[gnu::weak]] void supervisor_runtime_set_display(ql_obj_t display);

namespace {

// Fills out and returns true for a known name; false tells the caller that the name is not handled
// here. The USB and BLE properties are constant False, while the others ask the supervisor on each
// read.
bool load(qstr attr, ql_obj_t *out) {
    switch (attr) {
        case QL_QSTR_usb_connected: *out = QL_CONST_FALSE; return true;
        case QL_QSTR_serial_connected: *out = ql_obj_new_bool(serial_connected()); return true;
        case QL_QSTR_serial_bytes_available: *out = ql_obj_new_int_from_uint(serial_bytes_available()); return true;
        case QL_QSTR_run_reason: *out = supervisor_run_reason_member(supervisor_get_run_reason()); return true;
        case QL_QSTR_safe_mode_reason: ql_raise_NotImplementedError(nullptr);
        case QL_QSTR_autoreload: *out = ql_obj_new_bool(autoreload_is_enabled()); return true;
        case QL_QSTR_ble_workflow: *out = QL_CONST_FALSE; return true;
        case QL_QSTR_rgb_status_brightness: *out = ql_obj_new_small_int(get_status_brightness()); return true;
        case QL_QSTR_display:
            *out = supervisor_runtime_get_display ? supervisor_runtime_get_display() : QL_CONST_NONE;
            return true;
        default: return false;
    }
}

// False for names that cannot be written.
bool store(qstr attr, ql_obj_t value) {
    switch (attr) {
        case QL_QSTR_autoreload:
            // Any Python value is accepted and judged by its truth, so 0, None and an empty list
            // all switch auto-reload off.
            if (ql_obj_is_true(value)) {
                autoreload_enable();
            } else {
                autoreload_disable();
            }
            return true;
        case QL_QSTR_ble_workflow: ql_raise_NotImplementedError(nullptr);
        case QL_QSTR_rgb_status_brightness:
            // The range check has to precede the narrowing: cast directly, 256 would turn into 0.
            set_status_brightness((uint8_t)ql_arg_validate_int_range(ql_obj_get_int(value), 0, 255,
                                                                     QL_QSTR_brightness));
            return true;
        case QL_QSTR_display:
            // Without a display in the build the assignment is accepted and has no effect,
            // matching the read, which gives None.
            if (supervisor_runtime_set_display) {
                supervisor_runtime_set_display(value);
            }
            return true;
        default: return false;
    }
}

void runtime_attr(ql_obj_t, qstr attr, ql_obj_t *dest) {
    // An empty dest[0] marks a read, and the value goes back in the same slot. Otherwise it is a
    // write, or a delete when dest[1] is empty. A successful write is reported by emptying
    // dest[0]; deletes and unwritable names leave it as it was, which marks them as not handled.
    if (dest[0] == QL_OBJ_VOID) {
        if (!load(attr, &dest[0])) {
            dest[1] = QL_OBJ_SIGNAL;
        }
    } else if (dest[1] != QL_OBJ_VOID && store(attr, dest[1])) {
        dest[0] = QL_OBJ_VOID;
    }
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, QL_QSTR_Runtime, QL_TYPE_FLAG_NONE, attr, runtime_attr);

// Holds nothing but its type pointer, so it can be const; the state behind the properties lives in
// the supervisor.
const ql_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
