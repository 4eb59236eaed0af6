// busio.UART over the RTOS UART driver: the receive interrupt moves bytes
// into a message queue of one-byte messages; reads take them from it.
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <errno.h>
#include <math.h>

#include "py/pending.h"
#include "shared-bindings/busio/UART.h"
#include "shared/runtime/interrupt_char.h"

// Interrupt context: drain the driver's FIFO into the queue.
static void serial_cb(const struct device *dev, void *user_data) {
    busio_uart_obj_t *self = (busio_uart_obj_t *)user_data;
    // The driver API requires this call before the ready and read calls in each interrupt; they
    // rely on the state it latches.
    uart_irq_update(dev);
    while (uart_irq_rx_ready(dev)) {
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        // Checked before the pause test, so the interrupt character still works when the queue is
        // full. It discards unread input and is not queued itself.
        if (byte == ql_interrupt_char.load(std::memory_order_relaxed)) {
            k_msgq_purge(&self->msgq);
            ql_sched_keyboard_interrupt();
            continue;
        }
        // Bytes are still taken from the FIFO while paused, because leaving them there would keep
        // the interrupt pending.
        if (self->rx_paused) {
            continue; // dropped until a read makes room
        }
        // An interrupt handler cannot block, hence no wait. With a 128-byte buffer and no reads,
        // byte 129 fails here, is lost and starts the pause.
        if (k_msgq_put(&self->msgq, &byte, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
}

busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t buffer_size, uint8_t *buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    int result = uart_irq_callback_user_data_set(device, serial_cb, self);
    if (result != 0) {
        printk("Failed to set UART IRQ callback: %d\n", result);
    }
    // Messages are one byte long, so the buffer size is also the number of messages it holds.
    k_msgq_init(&self->msgq, (char *)buffer, 1, buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    // Comes last because the handler can run as soon as reception is enabled, and it uses the
    // queue and the pause flag.
    uart_irq_rx_enable(device);
    return self;
}

// The timeout applies to each byte, not to the whole read: 10 bytes with a 1 second timeout can
// take almost 10 seconds. When a wait runs out, the bytes received so far are returned as a short
// count.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length) {
    size_t count = 0;
    while (count < length && k_msgq_get(&self->msgq, &data[count], self->timeout) == 0) {
        count++;
    }
    if (count > 0) {
        self->rx_paused = false;
    }
    return count;
}

// Sends by polling, one byte at a time, so the caller is held until the last byte has been handed
// to the hardware.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length) {
    for (size_t i = 0; i < length; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return length;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    // Emptied before the pause is lifted. In the other order the handler could refill the queue
    // and pause again in between, leaving an empty queue that drops input.
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

static k_timeout_t timeout_from_seconds(float seconds) {
    // NaN compares false with everything, so it needs its own test.
    if (seconds < 0 || isnan(seconds)) {
        return K_FOREVER;
    }
    // Rounding up keeps a short positive timeout from becoming no wait: at 1000 ticks per second,
    // 0.0004 s is 0.4 ticks and becomes 1, while exactly 0 stays 0 and only polls.
    return K_TICKS((k_ticks_t)ceilf(seconds * CONFIG_SYS_CLOCK_TICKS_PER_SEC));
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds) {
    self->timeout = timeout_from_seconds(seconds);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds) {
    self->write_timeout = timeout_from_seconds(seconds);
}
