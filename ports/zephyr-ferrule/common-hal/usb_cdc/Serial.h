// A CDC-ACM channel over the RTOS's interrupt-driven UART API.
//
// The receive interrupt moves bytes from the driver into `ringbuf`; the
// interpreter thread takes them out with interrupts disabled.  When the
// ring buffer is full the receive interrupt is switched off and the bytes
// wait in the driver (the host is held off), so no input is lost; the next
// read that takes a byte switches it on again.
//
// The console makes one exception: a pause would also hold back a Ctrl-C
// typed behind the queued bytes, and a program that never reads could then
// not be stopped.  When the pause outlasts a short grace period while code
// runs (the interrupt character is armed), the console drains the driver
// instead, dropping the bytes that do not fit, until a read takes bytes.
#pragma once

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/ringbuf.h"

inline constexpr uint32_t USB_CDC_RX_BUFFER_SIZE = 128;

struct usb_cdc_serial_obj_t {
    const struct device *device;
    ringbuf_t ringbuf;
    // In RTOS ticks; negative waits forever.
    int32_t timeout;
    int32_t write_timeout;
    // Set by the receive interrupt when the ring buffer filled up.
    bool rx_paused;
    // The console's pause outlasted the grace period (see above).
    bool rx_draining;
    // The console channel recognises the interrupt character as it arrives.
    bool is_console;
    // Ends the console's grace period.
    struct k_timer stall_timer;
};

// Takes `buffer` (`buffer_size` bytes) as the receive queue and starts
// receiving.
void common_hal_usb_cdc_serial_construct_from_device(usb_cdc_serial_obj_t *self,
    const struct device *device, uint32_t buffer_size, uint8_t *buffer, bool is_console);
