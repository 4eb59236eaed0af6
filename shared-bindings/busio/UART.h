// busio.UART: the board UART.  On this board the Python type has no
// methods; other firmware code reads and writes through these operations.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/UART.h"
#include "py/obj.h"

extern const ql_obj_type_t busio_uart_type;

// `buffer` holds `buffer_size` received bytes and must outlive the object.
busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t buffer_size, uint8_t *buffer);
// Up to `length` bytes, waiting up to the read timeout for each; returns
// how many arrived.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; stored as RTOS ticks rounded up.  A negative value waits forever.
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds);
