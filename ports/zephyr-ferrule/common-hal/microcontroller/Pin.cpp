#include "common-hal/microcontroller/Pin.h"

#include "shared-bindings/microcontroller/Pin.h"

#define PIN_RECORD(port, line) {{&mcu_pin_type}, DEVICE_DT_GET(DT_NODELABEL(gpio##port)), line}
#define PIN_RECORDS_8(port, base)                                                                           \
    PIN_RECORD(port, base + 0), PIN_RECORD(port, base + 1), PIN_RECORD(port, base + 2), PIN_RECORD(port, base + 3), \
        PIN_RECORD(port, base + 4), PIN_RECORD(port, base + 5), PIN_RECORD(port, base + 6), PIN_RECORD(port, base + 7)
#define PIN_RECORDS_32(port) \
    PIN_RECORDS_8(port, 0), PIN_RECORDS_8(port, 8), PIN_RECORDS_8(port, 16), PIN_RECORDS_8(port, 24)

const mcu_pin_obj_t mcu_pins[64] = {PIN_RECORDS_32(0), PIN_RECORDS_32(1)};

// This board does not track which pins are in use: every pin counts as
// free, and a pin keeps its last configuration until something sets another
// one, also after a program ends.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) {
    return true;
}
void claim_pin(const mcu_pin_obj_t *) {}
void reset_pin(const mcu_pin_obj_t *) {}
void common_hal_never_reset_pin(const mcu_pin_obj_t *) {}
void common_hal_reset_pin(const mcu_pin_obj_t *) {}
void reset_all_pins() {}
