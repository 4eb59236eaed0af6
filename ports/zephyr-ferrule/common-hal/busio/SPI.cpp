// busio.SPI over the RTOS SPI driver's asynchronous transfers: the
// interpreter thread starts a transfer and runs background work until the
// driver signals completion.
#include <zephyr/drivers/spi.h>

#include <string.h>

#include "py/gc.h"
#include "py/mem.h"
#include "py/pending.h"
#include "common-hal/busio/bus_lock.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

// Runs SPI transfers with one of two settings records and waits for each by polling a completion
// signal. Write, read and transfer all end in transceive and differ in which buffers they hand it;
// read may first build a buffer of fill bytes. Configure chooses the record that the next transfer
// uses. The object has a single signal, so transfers on it must not overlap, and the transfer
// functions do not check the lock themselves: their callers must hold it.
static constexpr uint32_t DEFAULT_FREQUENCY = 100000;
static constexpr spi_operation_t DEFAULT_OPERATION = SPI_WORD_SET(8); // mode 0

busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device) {
    self->base.type = &busio_spi_type;
    self->spi_device = device;
    busio_bus_lock_init(&self->mutex, &self->has_lock, &self->lock_depth);
    // Fields that the loop below does not set, such as the slave number and chip select, start at
    // zero.
    memset(self->config, 0, sizeof self->config);
    for (struct spi_config &config : self->config) {
        config.frequency = DEFAULT_FREQUENCY;
        config.operation = DEFAULT_OPERATION;
    }
    self->active_config = 0;
    // Must happen before the first transfer, which resets and then polls this signal.
    k_poll_signal_init(&self->signal);
    return self;
}

// The board's buses live for the whole firmware run.
void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}
bool common_hal_busio_spi_deinited(busio_spi_obj_t *) {
    return false;
}
void common_hal_busio_spi_never_reset(busio_spi_obj_t *) {}
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *) {}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    // Polarity and phase count as flags, so any nonzero value sets the bit: 8 bits with polarity 1
    // and phase 1 gives 8-bit words with CPOL and CPHA, which is mode 3.
    spi_operation_t operation =
        (spi_operation_t)(SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) | (phase ? SPI_MODE_CPHA : 0));
    struct spi_config *active = &self->config[self->active_config];
    // Unchanged settings keep the current record, so repeated calls cost no reconfiguration. Going
    // from the default 100000 to 1000000 flips the index from 0 to 1, and the next change flips it
    // back to 0. Editing the active record in place would keep its address, and the driver would
    // go on with the old settings.
    if (active->frequency != baudrate || active->operation != operation) {
        self->active_config ^= 1;
        active = &self->config[self->active_config];
        active->frequency = baudrate;
        active->operation = operation;
    }
    return true;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    return busio_bus_try_lock(&self->mutex, &self->has_lock, &self->lock_depth);
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    busio_bus_unlock(&self->mutex, &self->has_lock, &self->lock_depth);
}

// Returns true with one more lock level taken, which the caller must unlock, or false on timeout
// or interrupt with none added. The lock is tried before the clock is read, so a timeout of 0
// still takes a free bus.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (!common_hal_busio_spi_try_lock(self)) {
        if (supervisor_ticks_ms64() >= deadline || ql_hal_is_interrupted()) {
            return false;
        }
        background_callback_run_all();
        // Gives other ready threads of the same or higher priority a turn, since the holder may be
        // one of them.
        k_yield();
    }
    return true;
}

// Starts the transfer and waits for it; a null tx sends the driver's fill,
// a null rx discards what comes back.
static bool transceive(busio_spi_obj_t *self, const uint8_t *tx, uint8_t *rx, size_t length) {
    // An empty transfer succeeds without touching the driver or the signal.
    if (length == 0) {
        return true;
    }
    struct spi_buf tx_buf = {const_cast<uint8_t *>(tx), length};
    struct spi_buf rx_buf = {rx, length};
    struct spi_buf_set tx_set = {&tx_buf, 1};
    struct spi_buf_set rx_set = {&rx_buf, 1};
    // The signal stays raised after a transfer. Without this reset the first poll below would see
    // the previous completion and return its result at once.
    k_poll_signal_reset(&self->signal);
    // A nonzero return means the transfer did not start, so no signal would follow and waiting for
    // one would hang.
    if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], &tx_set,
                              rx != nullptr ? &rx_set : nullptr, &self->signal) != 0) {
        return false;
    }
    for (;;) {
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            return result == 0;
        }
        if (ql_hal_is_interrupted()) {
            return false;
        }
        background_callback_run_all();
        // Sleeping rather than yielding also lets lower-priority threads run. The signal is
        // checked before the first sleep, but after that completion is noticed only at tick
        // granularity.
        k_sleep(K_TICKS(1));
    }
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length) {
    return transceive(self, data, nullptr, length);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value) {
    if (length == 0) {
        return true;
    }
    // A zero fill takes the null-tx path and needs no buffer.
    if (write_value == 0) {
        return transceive(self, nullptr, data, length);
    }
    // A buffer of write_value to clock out: from the collected heap when it
    // has room, else from the port's allocator.
    bool from_port = false;
    // Neither attempt raises: an unusable or full collected heap gives null here and leads to the
    // port allocator, and only when that fails too does the read return false.
    uint8_t *fill = gc_alloc_possible() ? (uint8_t *)m_malloc_maybe(length) : nullptr;
    if (fill == nullptr) {
        fill = (uint8_t *)port_malloc(length, true);
        from_port = true;
        if (fill == nullptr) {
            return false;
        }
    }
    memset(fill, write_value, length);
    bool ok = transceive(self, fill, data, length);
    // The buffer must go back to the allocator it came from, which is why its origin is
    // remembered.
    if (from_port) {
        port_free(fill);
    } else {
        m_free(fill);
    }
    return ok;
}

// Full duplex: length bytes go out while the same number come in.
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t length) {
    return transceive(self, data_out, data_in, length);
}

// The rate last asked for, which may differ from the clock the hardware can actually divide down
// to.
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}
