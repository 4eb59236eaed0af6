// CDC-ACM channels.  Each attached channel runs two host threads:
//   reader     host fd -> device FIFO, pausing while the FIFO is full;
//   interrupt  calls the firmware's callback in interrupt context.
// The receive interrupt is level-triggered: it fires while reception is
// enabled and the FIFO holds bytes, again at once when the callback took
// some, and every millisecond when it took none (so a firmware that leaves
// bytes in the FIFO is asked again without the host spinning).  The transmit
// interrupt fires when it is enabled and after every uart_fifo_fill.
//
// Lock order: irq lock, then the channel mutex; the interrupt thread drops
// the channel mutex before it takes the irq lock.
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "sim/devices/uart/sim_uart.h"
#include "sim/devices/uart/uart_ops.h"
#include "sim/rtos/errno_translate.h"
#include "sim/rtos/kernel_core.h"
#include "sim/rtos/service_thread.h"
#include "sim/rtos/shutdown.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRxRetry = 1ms;
constexpr k_ticks_t kEofQuietTicks = CONFIG_SYS_CLOCK_TICKS_PER_SEC;  // one second
constexpr size_t kReadChunk = 256;
// While watching for Ctrl-] the reader keeps reading a terminal into this
// much backlog even when the FIFO is full.
constexpr size_t kMaxBacklog = 64 * 1024;

// Created on first use and never freed, so the service threads can hold a plain reference;
// sim_uart_attach resets the fields for each new attachment.
struct Channel {
    std::mutex mutex;
    std::condition_variable changed;  // for the interrupt thread and detach
    // Guarded by mutex:
    uint8_t fifo[SIM_UART_FIFO_SIZE];
    size_t fifo_head = 0;
    size_t fifo_count = 0;
    // Grows with each pop. interrupt_loop compares it around a callback, since fifo_count could
    // look unchanged when the reader refills the FIFO meanwhile.
    uint64_t bytes_taken = 0;
    bool rx_enabled = false;
    bool tx_enabled = false;
    // Asks for a receive interrupt at once; without it, waiting bytes are offered again only after
    // kRxRetry.
    bool rx_kick = false;
    // Turns the transmit interrupt into an edge: it is cleared before the callback, and requests
    // made before then merge into one call.
    bool tx_kick = false;
    // Set when the reader finds the FIFO full, so that fifo_pop writes to the wake pipe only when
    // someone waits for the room.
    bool reader_waits_for_room = false;
    uart_irq_callback_user_data_t callback = nullptr;
    void *user_data = nullptr;
    bool stopping = false;
    int threads_running = 0;
    // Fixed while attached:
    int rx_fd = -1;
    int tx_fd = -1;
    int wake_read = -1;  // wakes the reader's poll
    int wake_write = -1;
    sim_uart_options options;
    const device *dev = nullptr;

    // Set while attached; the device's ready flag mirrors it for
    // device_is_ready.
    std::atomic<bool> attached{false};
    std::mutex tx_mutex;  // one writer at a time on tx_fd
    // Atomic because write_all stores it under tx_mutex while eof_exit_due reads it under the
    // channel mutex.
    std::atomic<k_ticks_t> last_tx_tick{0};
};

struct ChannelSlot {
    Channel *channel;
    std::once_flag created;
};

ChannelSlot g_slots[2];
device_state g_states[2];

Channel &channel_of(const device *dev) {
    auto *slot = static_cast<ChannelSlot *>(dev->data);
    // Threads may race to the first use; the once_flag lets one of them create the channel while
    // the others wait.
    std::call_once(slot->created, [slot] { slot->channel = new Channel; });
    return *slot->channel;
}

// A UART with a driver of its own (uart_ops.h) is never a channel.
bool attached(const device *dev) {
    // The ops test has to come before channel_of, which casts dev->data to a ChannelSlot; the
    // board UART keeps a BoardUart there.
    return dev != nullptr && sim_uart_ops_of(dev) == nullptr && channel_of(dev).attached.load();
}

void wake_reader(Channel &ch) {
    char byte = 0;
    // The pipe is non-blocking, so a full one makes the write fail. That does no harm: the bytes
    // already in it wake the reader.
    if (ch.wake_write >= 0) (void)!write(ch.wake_write, &byte, 1);
}

// With the channel mutex held.
size_t fifo_room(const Channel &ch) { return SIM_UART_FIFO_SIZE - ch.fifo_count; }

// Stores as much as fits and returns that count. In a ring of 16 with head 14 and count 1, three
// bytes would go to places 15, 0 and 1.
size_t fifo_push(Channel &ch, const uint8_t *data, size_t length) {
    size_t n = std::min(length, fifo_room(ch));
    for (size_t i = 0; i < n; ++i) ch.fifo[(ch.fifo_head + ch.fifo_count + i) % SIM_UART_FIFO_SIZE] = data[i];
    ch.fifo_count += n;
    return n;
}

size_t fifo_pop(Channel &ch, uint8_t *out, size_t length) {
    size_t n = std::min(length, ch.fifo_count);
    for (size_t i = 0; i < n; ++i) out[i] = ch.fifo[(ch.fifo_head + i) % SIM_UART_FIFO_SIZE];
    ch.fifo_head = (ch.fifo_head + n) % SIM_UART_FIFO_SIZE;
    ch.fifo_count -= n;
    ch.bytes_taken += n;
    if (n > 0 && ch.reader_waits_for_room) wake_reader(ch);
    return n;
}

// Returns when all bytes are out or the descriptor fails for good. Callers do not hold the channel
// mutex, so a slow host side does not keep the reader from filling the FIFO.
void write_all(Channel &ch, const uint8_t *data, size_t length) {
    std::lock_guard<std::mutex> lock(ch.tx_mutex);
    while (length > 0) {
        ssize_t n = write(ch.tx_fd, data, length);
        if (n > 0) {
            data += n;
            length -= (size_t)n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{ch.tx_fd, POLLOUT, 0};
            poll(&out, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            break;  // the host side is gone: the bytes go nowhere, as on a detached USB port
        }
    }
    // Stamped after a failed write too, so any attempt at output restarts the quiet time that
    // eof_exit_due measures.
    ch.last_tx_tick.store(k_uptime_ticks(), std::memory_order_relaxed);
}

// The last use a service thread makes of the channel; sim_uart_detach waits for the count to reach
// 0.
void thread_ended(Channel &ch) {
    std::lock_guard<std::mutex> lock(ch.mutex);
    --ch.threads_running;
    ch.changed.notify_all();
}

// Due once the firmware has taken all input and a second has passed since the later of end of
// input and last output. With input ending at tick 5000 and output at tick 9000, the second counts
// from 9000.
bool eof_exit_due(Channel &ch, bool backlog_empty, k_ticks_t eof_tick) {
    std::lock_guard<std::mutex> lock(ch.mutex);
    k_ticks_t now = k_uptime_ticks();
    k_ticks_t quiet_since = std::max(eof_tick, ch.last_tx_tick.load(std::memory_order_relaxed));
    return backlog_empty && ch.fifo_count == 0 && now - quiet_since >= kEofQuietTicks;
}

void reader_loop(Channel &ch) {
    std::vector<uint8_t> backlog;  // read from the host, not yet in the FIFO
    bool eof = false;
    k_ticks_t eof_tick = 0;
    for (;;) {
        size_t room;
        {
            std::lock_guard<std::mutex> lock(ch.mutex);
            if (ch.stopping) return;
            // Older bytes go into the FIFO before anything new is read, which keeps the input in
            // order.
            size_t moved = fifo_push(ch, backlog.data(), backlog.size());
            if (moved > 0) {
                backlog.erase(backlog.begin(), backlog.begin() + (ptrdiff_t)moved);
                ch.rx_kick = true;
                ch.changed.notify_all();
            }
            room = fifo_room(ch);
            // Set under the same lock that measured the room, so a pop that follows cannot miss
            // that the reader needs waking.
            ch.reader_waits_for_room = room == 0;
        }
        // Called with the mutex released, because eof_exit_due locks it itself and std::mutex does
        // not nest.
        if (eof && ch.options.eof_exits && eof_exit_due(ch, backlog.empty(), eof_tick)) sim_exit(0);

        size_t want = 0;
        if (!eof) {
            // With the escape watch on, reading goes on while the FIFO is full, so the escape byte
            // is noticed even when the firmware takes nothing. Otherwise no more is read than the
            // FIFO can hold, and the rest stays with the host.
            if (ch.options.escape_exits) {
                want = backlog.size() < kMaxBacklog ? kReadChunk : 0;
            } else if (backlog.empty()) {
                want = std::min(room, kReadChunk);
            }
        }
        pollfd fds[2] = {{ch.wake_read, POLLIN, 0}, {ch.rx_fd, (short)(want > 0 ? POLLIN : 0), 0}};
        // Once input has ended, nothing may come to wake the thread when the quiet second is over,
        // so it looks again every 50 ms.
        int timeout_ms = eof && ch.options.eof_exits ? 50 : -1;
        // rx_fd is left out when nothing is wanted from it; a hang-up is reported even with no
        // events asked for and would make this loop spin.
        if (poll(fds, want > 0 ? 2 : 1, timeout_ms) < 0) continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Emptied completely, or leftover bytes would end the next poll at once; the
            // non-blocking read fails when none are left.
            while (read(ch.wake_read, drain, sizeof drain) > 0) {
            }
        }
        if (want == 0 || fds[1].revents == 0) continue;

        uint8_t buffer[kReadChunk];
        ssize_t n = read(ch.rx_fd, buffer, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 is the end of input, and errors other than the two retried above count as
        // the end too.
        if (n <= 0) {
            eof = true;
            eof_tick = k_uptime_ticks();
            continue;
        }
        // Checked on arrival, so the exit does not wait for the bytes queued ahead of the escape
        // byte.
        if (ch.options.escape_exits && memchr(buffer, SIM_UART_ESCAPE, (size_t)n) != nullptr) sim_exit(0);
        backlog.insert(backlog.end(), buffer, buffer + n);
    }
}

// With the channel mutex held: whether an interrupt is due now; waits for
// one otherwise.  False when the channel stops.
bool wait_for_interrupt(Channel &ch, std::unique_lock<std::mutex> &lock) {
    for (;;) {
        if (ch.stopping) return false;
        bool rx_level = ch.callback != nullptr && ch.rx_enabled && ch.fifo_count > 0;
        bool tx_edge = ch.callback != nullptr && ch.tx_enabled && ch.tx_kick;
        if (tx_edge || (rx_level && ch.rx_kick)) return true;
        if (rx_level) {
            // Bytes are waiting but the last callback took none. A quiet millisecond sets the kick
            // for another try; a notification leads to a fresh look at all conditions instead.
            if (ch.changed.wait_for(lock, kRxRetry) == std::cv_status::timeout) ch.rx_kick = true;
        } else {
            ch.changed.wait(lock);
        }
    }
}

void interrupt_loop(Channel &ch) {
    std::unique_lock<std::mutex> lock(ch.mutex);
    while (wait_for_interrupt(ch, lock)) {
        // Cleared before the callback, so a kick set while it runs, by uart_fifo_fill for example,
        // survives and leads to another call.
        ch.rx_kick = false;
        ch.tx_kick = false;
        uint64_t taken_before = ch.bytes_taken;
        // Copied while locked, as the registration may change once the mutex is released.
        uart_irq_callback_user_data_t callback = ch.callback;
        void *user_data = ch.user_data;
        // The callback calls functions such as uart_fifo_read, which lock this mutex themselves.
        lock.unlock();
        sim::run_as_interrupt([&] { callback(ch.dev, user_data); });
        lock.lock();
        if (ch.bytes_taken != taken_before) ch.rx_kick = true;
    }
}

// Serves both directions through member pointers. Only enabling sets the kick; disabling just
// wakes the interrupt thread to look at the conditions again.
void set_flag(const device *dev, bool Channel::*flag, bool value, bool Channel::*kick) {
    if (!attached(dev)) return;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    ch.*flag = value;
    if (value) ch.*kick = true;
    ch.changed.notify_all();
}

}  // namespace

extern "C" {

const struct device __device_dt_cdc_acm_uart0 = {"cdc_acm_uart0", nullptr, nullptr, &g_states[0], &g_slots[0]};
const struct device __device_dt_cdc_acm_uart1 = {"cdc_acm_uart1", nullptr, nullptr, &g_states[1], &g_slots[1]};

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->poll_in(dev, p_char);
    if (!attached(dev)) return -1;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    return fifo_pop(ch, p_char, 1) == 1 ? 0 : -1;
}

void uart_poll_out(const struct device *dev, unsigned char out_char) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->poll_out(dev, out_char);
    if (!attached(dev)) return;
    write_all(channel_of(dev), &out_char, 1);
}

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->irq_callback_set(dev, cb, user_data);
    if (!attached(dev)) return -RTOS_ENODEV;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    ch.callback = cb;
    ch.user_data = user_data;
    // Lets a new callback have bytes that are already waiting without the retry delay.
    ch.rx_kick = true;
    ch.changed.notify_all();
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->irq_rx_enable(dev, true);
    set_flag(dev, &Channel::rx_enabled, true, &Channel::rx_kick);
}

void uart_irq_rx_disable(const struct device *dev) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->irq_rx_enable(dev, false);
    set_flag(dev, &Channel::rx_enabled, false, &Channel::rx_kick);
}

void uart_irq_tx_enable(const struct device *dev) { set_flag(dev, &Channel::tx_enabled, true, &Channel::tx_kick); }

void uart_irq_tx_disable(const struct device *dev) { set_flag(dev, &Channel::tx_enabled, false, &Channel::tx_kick); }

int uart_irq_update(const struct device *dev) {
    (void)dev;
    // The ready functions read the live state, so there is nothing to latch here.
    return 1;
}

int uart_irq_rx_ready(const struct device *dev) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->irq_rx_ready(dev);
    if (!attached(dev)) return 0;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    return ch.fifo_count > 0;
}

int uart_irq_tx_ready(const struct device *dev) {
    if (!attached(dev)) return 0;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    // Room never runs out, since uart_fifo_fill writes everything before it returns; being enabled
    // is enough to be ready.
    return ch.tx_enabled;
}

int uart_irq_is_pending(const struct device *dev) {
    if (!attached(dev)) return 0;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    return (ch.rx_enabled && ch.fifo_count > 0) || ch.tx_enabled;
}

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->fifo_read(dev, rx_data, size);
    if (!attached(dev) || size <= 0) return 0;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    return (int)fifo_pop(ch, rx_data, (size_t)size);
}

int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    if (const sim_uart_ops *ops = sim_uart_ops_of(dev)) return ops->fifo_fill(dev, tx_data, size);
    if (!attached(dev) || size <= 0) return 0;
    Channel &ch = channel_of(dev);
    write_all(ch, tx_data, (size_t)size);
    std::lock_guard<std::mutex> lock(ch.mutex);
    // The bytes are out: the transmitter is empty again.
    if (ch.tx_enabled) {
        ch.tx_kick = true;
        ch.changed.notify_all();
    }
    // The full size is reported even if the host side is gone and the bytes were discarded.
    return size;
}

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    if (!attached(dev)) return -RTOS_ENODEV;
    switch (ctrl) {
    case UART_LINE_CTRL_DTR:
    case UART_LINE_CTRL_DCD:
    case UART_LINE_CTRL_DSR:
        *val = 1;  // the host side is attached
        return 0;
    case UART_LINE_CTRL_BAUD_RATE:
        *val = 115200;
        return 0;
    default:
        return -RTOS_ENOTSUP;
    }
}

int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val) {
    (void)ctrl;
    (void)val;
    // Settings are accepted but not stored; uart_line_ctrl_get keeps giving its fixed values.
    return attached(dev) ? 0 : -RTOS_ENODEV;
}

}

void sim_uart_attach(const struct device *dev, int rx_fd, int tx_fd, sim_uart_options options) {
    // Ends an earlier attachment and waits for its threads, so none of them still uses the fields
    // replaced below.
    sim_uart_detach(dev);
    Channel &ch = channel_of(dev);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        printk("%s: no wake-up pipe\n", dev->name);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(ch.mutex);
        ch.fifo_head = ch.fifo_count = 0;
        ch.rx_enabled = ch.tx_enabled = ch.rx_kick = ch.tx_kick = false;
        ch.reader_waits_for_room = false;
        ch.callback = nullptr;
        ch.user_data = nullptr;
        ch.stopping = false;
        // Counted before the threads start, so a detach that follows at once still waits for both.
        ch.threads_running = 2;
        ch.rx_fd = rx_fd;
        ch.tx_fd = tx_fd;
        ch.wake_read = wake[0];
        ch.wake_write = wake[1];
        ch.options = options;
        ch.dev = dev;
    }
    ch.attached.store(true);
    dev->state->init_res = 0;
    dev->state->initialized = true;
    sim::start_service_thread("uart reader", [&ch] {
        reader_loop(ch);
        thread_ended(ch);
    });
    sim::start_service_thread("uart irq", [&ch] {
        interrupt_loop(ch);
        thread_ended(ch);
    });
}

void sim_uart_detach(const struct device *dev) {
    Channel &ch = channel_of(dev);
    // The exchange lets just one of several detaches go on, and makes detaching an unattached
    // channel do nothing.
    if (!ch.attached.exchange(false)) return;
    dev->state->initialized = false;
    std::unique_lock<std::mutex> lock(ch.mutex);
    ch.stopping = true;
    // The reader may be asleep in poll and the interrupt thread on `changed`, so each needs a
    // wake-up of its own.
    wake_reader(ch);
    ch.changed.notify_all();
    // Waiting releases the mutex, which both threads need to see `stopping` and count themselves
    // out. A call from the UART callback would wait for the very thread it runs on.
    ch.changed.wait(lock, [&ch] { return ch.threads_running == 0; });
    // Closed only after the reader has ended, as it polls this pipe; rx_fd and tx_fd are left
    // open.
    close(ch.wake_read);
    close(ch.wake_write);
    ch.wake_read = ch.wake_write = -1;
    ch.callback = nullptr;
    ch.rx_enabled = ch.tx_enabled = false;
}

size_t sim_uart_rx_waiting(const struct device *dev) {
    if (!attached(dev)) return 0;
    Channel &ch = channel_of(dev);
    std::lock_guard<std::mutex> lock(ch.mutex);
    return ch.fifo_count;
}
