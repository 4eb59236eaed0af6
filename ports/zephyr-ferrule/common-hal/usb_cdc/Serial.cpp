/*
 * Moves console and data bytes between the interpreter and an interrupt-driven UART. serial_cb
 * fills the ring buffer and wakes the main task; reads empty it through take_queued, which also
 * restarts reception that had stopped for lack of room. Reception is either normal, paused or
 * draining, and rx_paused and rx_draining are never both set. Because the interrupt and the reader
 * share the buffer and these flags, the reading side touches them only with interrupts disabled.
 * Writes bypass the buffer and poll bytes out directly.
 */
#include "shared-bindings/usb_cdc/Serial.h"

#include <math.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "py/pending.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

inline constexpr int32_t TIMEOUT_FOREVER = -1;
inline constexpr int64_t RTOS_TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;

// How long a console pause may hold back an interrupt character.
inline constexpr int32_t CONSOLE_STALL_MS = 100;

static void pause_reception(usb_cdc_serial_obj_t *self) {
    uart_irq_rx_disable(self->device);
    self->rx_paused = true;
    if (self->is_console) {
        // The timer repeats because no interrupt character may be armed at the first expiry; a
        // later one then finds code running and starts draining.
        k_timer_start(&self->stall_timer, K_MSEC(CONSOLE_STALL_MS), K_MSEC(CONSOLE_STALL_MS));
    }
}

// With interrupts disabled.
static void resume_reception(usb_cdc_serial_obj_t *self) {
    if (self->rx_paused || self->rx_draining) {
        k_timer_stop(&self->stall_timer);
        self->rx_paused = false;
        self->rx_draining = false;
        uart_irq_rx_enable(self->device);
    }
}

// Timer: a console pause that outlasts CONSOLE_STALL_MS while code runs
// turns into draining, so that the interrupt character still gets through.
static void console_stalled(struct k_timer *timer) {
    usb_cdc_serial_obj_t *self = static_cast<usb_cdc_serial_obj_t *>(k_timer_user_data_get(timer));
    // A negative interrupt character means none is armed, so the pause simply goes on.
    if (self->rx_paused && ql_interrupt_char.load(std::memory_order_relaxed) >= 0) {
        k_timer_stop(timer);
        self->rx_paused = false;
        self->rx_draining = true;
        uart_irq_rx_enable(self->device);
    }
}

// Receive interrupt: take bytes from the driver while there is room.
static void serial_cb(const struct device *dev, void *user_data) {
    usb_cdc_serial_obj_t *self = static_cast<usb_cdc_serial_obj_t *>(user_data);
    uart_irq_update(dev);
    while (uart_irq_rx_ready(dev)) {
        // Room is checked before each single byte is read, so a byte is not taken from the driver
        // and then lost, except while draining.
        if (ringbuf_num_empty(&self->ringbuf) == 0 && !self->rx_draining) {
            pause_reception(self);
            break;
        }
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        // `byte` is 0 to 255, so it cannot match the negative value that stands for no armed
        // character.
        if (self->is_console && byte == ql_interrupt_char.load(std::memory_order_relaxed)) {
            // Typed-ahead input is dropped along with the interrupt.
            ringbuf_clear(&self->ringbuf);
            // The buffer has just been emptied, so there is room again and later bytes are queued
            // normally.
            self->rx_draining = false;
            ql_sched_keyboard_interrupt();
            continue;
        }
        // Fails, dropping the byte, only while draining.
        ringbuf_put(&self->ringbuf, byte);
    }
    // Lets a reader idling in the read loop look at the queue again.
    port_wake_main_task();
}

void common_hal_usb_cdc_serial_construct_from_device(usb_cdc_serial_obj_t *self,
    const struct device *device, uint32_t buffer_size, uint8_t *buffer, bool is_console) {
    self->device = device;
    ringbuf_init(&self->ringbuf, buffer, buffer_size);
    self->timeout = TIMEOUT_FOREVER;
    self->write_timeout = TIMEOUT_FOREVER;
    self->rx_paused = false;
    self->rx_draining = false;
    self->is_console = is_console;
    k_timer_init(&self->stall_timer, console_stalled, nullptr);
    // The timer, its user data and all flags are ready before reception is enabled below, because
    // serial_cb may run from then on.
    k_timer_user_data_set(&self->stall_timer, self);
    int err = uart_irq_callback_user_data_set(device, serial_cb, self);
    if (err < 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
    }
    uart_irq_rx_enable(device);
}

// Takes what is queued; called with interrupts enabled.
static size_t take_queued(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len) {
    common_hal_mcu_disable_interrupts();
    size_t got = ringbuf_get_n(&self->ringbuf, data, len);
    // Reception restarts only if a byte left the queue; otherwise a full buffer would just pause
    // it again.
    if (got > 0) {
        resume_reception(self);
    }
    common_hal_mcu_enable_interrupts();
    return got;
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len) {
    // Meaningful only for a timeout of 0 or more; the loop ignores it when waiting forever.
    const int64_t deadline = k_uptime_ticks() + self->timeout;
    size_t got = take_queued(self, data, len);
    while (got < len && !ql_hal_is_interrupted()) {
        int64_t remaining = deadline - k_uptime_ticks();
        // With a timeout of 0 this ends the read after the first take, returning just what was
        // already queued.
        if (self->timeout >= 0 && remaining <= 0) {
            break;
        }
        background_callback_run_all();
        // Bounds the sleep by the deadline. At 1024 raw and 10000 RTOS ticks a second, 15
        // remaining ticks become 25359 / 10000 = 2 raw ticks, so the wake-up is not early.
        if (self->timeout >= 0) {
            // In raw ticks, rounded up.
            port_interrupt_after_ticks(uint32_t(
                (remaining * SUPERVISOR_TICKS_PER_SECOND + RTOS_TICKS_PER_SECOND - 1) / RTOS_TICKS_PER_SECOND));
        }
        port_idle_until_interrupt();
        got += take_queued(self, data + got, len - got);
    }
    return got;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->device, data[i]);
    }
    return len;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    uint32_t count = ringbuf_num_filled(&self->ringbuf);
    common_hal_mcu_enable_interrupts();
    return count;
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    ringbuf_clear(&self->ringbuf);
    // Clearing makes room, so a paused or draining channel returns to normal even though no byte
    // was read.
    resume_reception(self);
    common_hal_mcu_enable_interrupts();
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return device_is_ready(self->device);
}

static float ticks_to_seconds(int32_t ticks) {
    return ticks < 0 ? -1.0f : float(ticks) / float(RTOS_TICKS_PER_SECOND);
}

// Rounded up to whole ticks; times beyond the tick counter's range wait
// forever.
static int32_t seconds_to_ticks(float seconds) {
    // Written as a negated test so that NaN, like a negative time, waits forever.
    if (!(seconds >= 0.0f)) {
        return TIMEOUT_FOREVER;
    }
    float ticks = ceilf(seconds * float(RTOS_TICKS_PER_SECOND));
    // float(INT32_MAX) rounds up to 2147483648, so a float that passes this strict test fits in an
    // int32_t. At 10000 ticks a second, 0.00015 s is 1.5 ticks and becomes 2.
    return ticks < float(INT32_MAX) ? int32_t(ticks) : TIMEOUT_FOREVER;
}

float common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return ticks_to_seconds(self->timeout);
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, float seconds) {
    self->timeout = seconds_to_ticks(seconds);
}

float common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return ticks_to_seconds(self->write_timeout);
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, float seconds) {
    self->write_timeout = seconds_to_ticks(seconds);
}
