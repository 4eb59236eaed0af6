// The SPI bus behind flexcomm1.
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "sim/devices/gpio/sim_gpio.h"
#include "sim/devices/spi/sim_spi.h"
#include "sim/rtos/errno_translate.h"

namespace {

constexpr size_t kLogMemory = 1024;

// The model's raw pointer also serves as the context of the gpio watch, so the watch has to be
// removed before the slot is destroyed.
struct Slot {
    const device *cs_port;
    gpio_pin_t cs_pin;
    std::unique_ptr<SimSpiDevice> model;
};

struct Bus {
    // Recursive, so a thread that already holds it, as while a model's exchange runs, may enter a
    // function here that locks it again.
    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Slot>> slots;
    std::deque<std::string> log;
    int fault_errno = 0;
    // Transfers still to fail with -fault_errno; an attempt uses one up only after it has passed
    // the argument and busy checks.
    unsigned fault_count = 0;
    // The transfer on the wire, if any: its signal and result.  The timer's
    // expiry runs with the irq lock held, and `mutex` is held while reading
    // chip selects (which takes the irq lock), so these have a lock of
    // their own that is never held while taking another.
    k_timer done_timer;
    std::mutex flight_mutex;
    k_poll_signal *in_flight = nullptr;
    int in_flight_result = 0;
};

void transfer_done(k_timer *timer);

// The bus is never freed, so threads and the timer can still use it during static destruction;
// done_timer is initialised before any caller sees the bus.
Bus &bus() {
    static Bus &b = *[] {
        Bus *fresh = new Bus;
        k_timer_init(&fresh->done_timer, transfer_done, nullptr);
        return fresh;
    }();
    return b;
}

// Clears in_flight before raising the signal, so a thread woken by it can start the next transfer
// without getting "busy". The pointer is null when sim_spi_reset dropped the transfer first.
void transfer_done(k_timer *) {
    Bus &b = bus();
    k_poll_signal *signal;
    int result;
    {
        std::lock_guard<std::mutex> lock(b.flight_mutex);
        signal = b.in_flight;
        result = b.in_flight_result;
        b.in_flight = nullptr;
    }
    if (signal != nullptr) k_poll_signal_raise(signal, result);
}

device_state g_state = {0, true};

// Called with the irq lock held when a chip select line changes.
void on_chip_select(void *context, int level) {
    if (level == 1) static_cast<SimSpiDevice *>(context)->deselect();
}

std::string pin_name(const device *port, gpio_pin_t pin) {
    char name[8];
    // Any port other than gpio1 prints as port 0, so pin 7 there gives "P0_07".
    snprintf(name, sizeof name, "P%d_%02u", port == DEVICE_DT_GET(DT_NODELABEL(gpio1)) ? 1 : 0, pin);
    return name;
}

void append_hex(std::string &out, const std::vector<uint8_t> &bytes) {
    char byte[3];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%02x", b);
        out += byte;
    }
}

// Flattens a buffer set; null buffers give `fill` bytes.
std::vector<uint8_t> gather(const spi_buf_set *set, uint8_t fill) {
    std::vector<uint8_t> out;
    if (set == nullptr) return out;
    for (size_t i = 0; i < set->count; ++i) {
        const spi_buf &buf = set->buffers[i];
        for (size_t n = 0; n < buf.len; ++n) out.push_back(buf.buf != nullptr ? ((uint8_t *)buf.buf)[n] : fill);
    }
    return out;
}

size_t total_length(const spi_buf_set *set) {
    size_t length = 0;
    for (size_t i = 0; set != nullptr && i < set->count; ++i) length += set->buffers[i].len;
    return length;
}

// A null buffer still uses up its length: with a null buffer of 2 bytes followed by one of 3,
// bytes[2] to bytes[4] land in the second.
void scatter(const spi_buf_set *set, const std::vector<uint8_t> &bytes) {
    size_t at = 0;
    for (size_t i = 0; set != nullptr && i < set->count; ++i) {
        const spi_buf &buf = set->buffers[i];
        for (size_t n = 0; n < buf.len && at < bytes.size(); ++n, ++at) {
            if (buf.buf != nullptr) ((uint8_t *)buf.buf)[n] = bytes[at];
        }
    }
}

// Moves the bytes; returns the number of ticks the transfer lasts.
int64_t exchange(Bus &b, const spi_config *config, const spi_buf_set *tx_bufs, const spi_buf_set *rx_bufs) {
    // The longer side sets the number of bytes clocked. One byte sent with five to receive makes a
    // transfer of five, the last four going out as 0x00.
    size_t length = std::max(total_length(tx_bufs), total_length(rx_bufs));
    std::vector<uint8_t> out = gather(tx_bufs, 0x00);
    out.resize(length, 0x00);  // the controller's fill when it has nothing to send
    std::vector<Slot *> selected;
    for (auto &slot : b.slots) {
        // Chip selects are read once, before the first byte, so a later change does not alter who
        // takes part in this transfer. The caller holds b.mutex, which keeps other threads from
        // detaching the chosen slots.
        if (sim_gpio_level(slot->cs_port, slot->cs_pin) == 0) selected.push_back(slot.get());
    }
    std::vector<uint8_t> in(length, 0xFF);
    for (size_t i = 0; i < length; ++i) {
        // Starting from 0xFF, two devices answering 0xF0 and 0x3C leave 0x30.
        for (Slot *slot : selected) in[i] &= slot->model->exchange(out[i], config->frequency, config->operation);
    }
    scatter(rx_bufs, in);

    uint32_t bits = SPI_WORD_SIZE_GET(config->operation);
    char head[64];
    snprintf(head, sizeof head, "%lld %u %u %u ", (long long)k_uptime_ticks(), (unsigned)config->frequency,
             (unsigned)SPI_MODE_GET(config->operation) >> 1, (unsigned)bits);
    std::string line = head;
    if (selected.empty()) line += "-";
    for (size_t i = 0; i < selected.size(); ++i) {
        if (i > 0) line += "+";
        line += pin_name(selected[i]->cs_port, selected[i]->cs_pin);
    }
    line += " out=";
    append_hex(line, out);
    line += " in=";
    append_hex(line, in);
    if (selected.size() > 1) line += " conflict";
    // With kLogMemory lines held, the oldest goes before the new one is added, so the log stays
    // bounded.
    if (b.log.size() == kLogMemory) b.log.pop_front();
    b.log.push_back(line);
    // A word size of 0 is counted as 8 bits.
    return sim_spi_transfer_ticks(length, bits == 0 ? 8 : bits, config->frequency);
}

// Looks only at in_flight, which is set by spi_transceive_signal and lasts until transfer_done or
// a reset clears it.
bool busy(Bus &b) {
    std::lock_guard<std::mutex> lock(b.flight_mutex);
    return b.in_flight != nullptr;
}

// Runs ahead of the fault counter, so a call with bad arguments uses up no injected error. A
// frequency of 0 is refused because no transfer time can be worked out from it.
int check(const device *dev, const spi_config *config) {
    if (dev != &__device_dt_flexcomm1 || config == nullptr) return -RTOS_EINVAL;
    if (config->frequency == 0) return -RTOS_EINVAL;
    if (config->operation & SPI_OP_MODE_SLAVE) return -RTOS_ENOTSUP;
    return 0;
}

}  // namespace

uint8_t SimSpiRecorder::exchange(uint8_t mosi, uint32_t, uint16_t) {
    received.push_back(mosi);
    if (replies.empty()) return 0xFF;
    uint8_t reply = replies.front();
    replies.erase(replies.begin());
    return reply;
}

extern "C" {

const struct device __device_dt_flexcomm1 = {"flexcomm@107000", nullptr, nullptr, &g_state, nullptr};

int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs) {
    if (int error = check(dev, config)) return error;
    Bus &b = bus();
    if (busy(b)) return -RTOS_EBUSY;
    int64_t ticks;
    {
        std::lock_guard<std::recursive_mutex> lock(b.mutex);
        if (b.fault_count > 0) {
            --b.fault_count;
            return -b.fault_errno;
        }
        ticks = exchange(b, config, tx_bufs, rx_bufs);
    }
    // The data has moved and the mutex is released by now, so only the calling thread is held up
    // for the transfer's duration.
    if (ticks > 0) k_sleep(K_TICKS(ticks));
    return 0;
}

int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig) {
    if (int error = check(dev, config)) return error;
    Bus &b = bus();
    if (busy(b)) return -RTOS_EBUSY;
    int64_t ticks;
    {
        std::lock_guard<std::recursive_mutex> lock(b.mutex);
        if (b.fault_count > 0) {
            --b.fault_count;
            return -b.fault_errno;
        }
        ticks = exchange(b, config, tx_bufs, rx_bufs);
    }
    // Without a signal the data has still moved, but nothing is marked in flight and no time
    // passes.
    if (sig == nullptr) return 0;
    {
        // The signal is stored before the timer starts. An expiry that came first would find none,
        // and in_flight would then stay set and keep the bus busy.
        std::lock_guard<std::mutex> lock(b.flight_mutex);
        b.in_flight = sig;
        b.in_flight_result = 0;
    }
    // An empty transfer lasts 0 ticks; the minimum of one lets it complete through the timer as
    // well.
    k_timer_start(&b.done_timer, K_TICKS(ticks > 0 ? ticks : 1), K_NO_WAIT);
    return 0;
}

int spi_release(const struct device *dev, const struct spi_config *) {
    return dev == &__device_dt_flexcomm1 ? 0 : -RTOS_EINVAL;
}

}

const struct device *sim_spi_bus() { return &__device_dt_flexcomm1; }

// Adding frequency - 1 before the division rounds up. Ten 8-bit bytes at 1 MHz are 80 bits; at
// 10000 ticks a second that is (800000 + 999999) / 1000000 = 1 tick. The product is formed in 64
// bits because bits times tick rate can exceed 32.
int64_t sim_spi_transfer_ticks(size_t bytes, uint32_t bits_per_word, uint32_t frequency) {
    if (frequency == 0) return 0;
    uint64_t bits = (uint64_t)bytes * bits_per_word;
    return (int64_t)((bits * CONFIG_SYS_CLOCK_TICKS_PER_SEC + frequency - 1) / frequency);
}

bool sim_spi_attach(const struct device *cs_port, gpio_pin_t cs_pin, std::unique_ptr<SimSpiDevice> device) {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    for (auto &slot : b.slots) {
        if (slot->cs_port == cs_port && slot->cs_pin == cs_pin) return false;
    }
    // Taken before the move empties `device`; it stays valid for as long as the slot owns the
    // model.
    SimSpiDevice *raw = device.get();
    b.slots.push_back(std::make_unique<Slot>(Slot{cs_port, cs_pin, std::move(device)}));
    sim_gpio_watch(cs_port, cs_pin, on_chip_select, raw);
    return true;
}

bool sim_spi_detach(const struct device *cs_port, gpio_pin_t cs_pin) {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    for (auto it = b.slots.begin(); it != b.slots.end(); ++it) {
        if ((*it)->cs_port == cs_port && (*it)->cs_pin == cs_pin) {
            // The watch goes first, or a later chip-select change would call deselect on a freed
            // model.
            sim_gpio_unwatch(on_chip_select, (*it)->model.get());
            b.slots.erase(it);
            return true;
        }
    }
    return false;
}

// The bus keeps ownership, so the returned pointer is good only until the device is detached or
// the bus reset.
SimSpiDevice *sim_spi_device(const struct device *cs_port, gpio_pin_t cs_pin) {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    for (auto &slot : b.slots) {
        if (slot->cs_port == cs_port && slot->cs_pin == cs_pin) return slot->model.get();
    }
    return nullptr;
}

void sim_spi_inject_error(int rtos_errno, unsigned count) {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    b.fault_errno = rtos_errno;
    // An errno of 0 cancels pending faults; returning -0 would report success for a transfer that
    // moved nothing.
    b.fault_count = rtos_errno == 0 ? 0 : count;
}

std::vector<std::string> sim_spi_log() {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    return {b.log.begin(), b.log.end()};
}

void sim_spi_log_clear() {
    Bus &b = bus();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    b.log.clear();
}

void sim_spi_reset() {
    Bus &b = bus();
    // Stopping the timer and clearing in_flight drops a pending transfer without its signal.
    // flight_mutex is released before b.mutex is taken, which keeps the rule that no other lock is
    // taken under it.
    k_timer_stop(&b.done_timer);
    {
        std::lock_guard<std::mutex> lock(b.flight_mutex);
        b.in_flight = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    for (auto &slot : b.slots) sim_gpio_unwatch(on_chip_select, slot->model.get());
    b.slots.clear();
    b.log.clear();
    b.fault_count = 0;
}
