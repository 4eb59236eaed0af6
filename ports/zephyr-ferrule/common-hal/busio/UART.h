// The board's UART.  Received bytes go through `msgq` (one-byte messages
// over a buffer the owner gives); a full queue pauses reception until the
// next read takes a byte.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    ql_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    bool rx_paused;
};
