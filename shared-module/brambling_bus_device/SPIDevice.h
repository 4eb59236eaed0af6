// A device on an SPI bus behind an optional chip-select DigitalInOut, with
// the bus settings it needs.  The bus is used only through its Python
// methods (try_lock, configure, write, unlock).
#pragma once

#include <stdint.h>

#include "py/obj.h"

struct brambling_bus_device_spidevice_obj_t {
    ql_obj_base_t base;
    ql_obj_t spi;
    ql_obj_t chip_select; // a DigitalInOut or None
    uint32_t baudrate;
    bool cs_active_value;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
};
