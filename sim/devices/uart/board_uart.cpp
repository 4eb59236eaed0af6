// The board UART model.  State is guarded by the irq lock, which the
// firmware's callback runs under.
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <deque>

#include "sim/devices/uart/sim_board_uart.h"
#include "sim/devices/uart/sim_uart.h"
#include "sim/devices/uart/uart_ops.h"
#include "sim/rtos/kernel_core.h"

namespace {

// sim_board_uart_inject keeps rx within SIM_UART_FIFO_SIZE; tx has no limit and grows until
// sim_board_uart_take_output empties it.
struct BoardUart {
    std::deque<uint8_t> rx;
    std::vector<uint8_t> tx;
    size_t dropped = 0;
    bool rx_enabled = false;
    uart_irq_callback_user_data_t callback = nullptr;
    void *user_data = nullptr;
};

BoardUart g_uart;
device_state g_state = {0, true};

// The firmware's callback already runs under the irq lock and calls functions such as fifo_read
// that take it again, so irq_lock has to nest.
class IrqGuard {
public:
    IrqGuard() { irq_lock(); }
    ~IrqGuard() { irq_unlock(0); }
};

// With the irq lock held: the receive interrupt, while it has work.
void raise_rx_interrupt(const device *dev) {
    // The conditions are tested anew each round because the callback may disable reception or
    // replace itself. A callback that reads one byte a call gets at most 64 here; the rest wait
    // for the next inject or enable.
    for (int rounds = 0; rounds < 64 && g_uart.rx_enabled && g_uart.callback != nullptr && !g_uart.rx.empty();
         ++rounds) {
        size_t before = g_uart.rx.size();
        sim::run_as_interrupt([&] { g_uart.callback(dev, g_uart.user_data); });
        if (g_uart.rx.size() == before) break;  // the firmware takes no more now
    }
}

int poll_in(const device *, unsigned char *p_char) {
    IrqGuard guard;
    if (g_uart.rx.empty()) return -1;
    *p_char = g_uart.rx.front();
    g_uart.rx.pop_front();
    return 0;
}

void poll_out(const device *, unsigned char out_char) {
    IrqGuard guard;
    g_uart.tx.push_back(out_char);
}

int irq_callback_set(const device *, uart_irq_callback_user_data_t cb, void *user_data) {
    IrqGuard guard;
    g_uart.callback = cb;
    g_uart.user_data = user_data;
    return 0;
}

void irq_rx_enable(const device *dev, bool enable) {
    IrqGuard guard;
    g_uart.rx_enabled = enable;
    // Bytes that arrived while reception was off are delivered now, before the call returns.
    if (enable) raise_rx_interrupt(dev);
}

int irq_rx_ready(const device *) {
    IrqGuard guard;
    return !g_uart.rx.empty();
}

int fifo_read(const device *, uint8_t *rx_data, int size) {
    IrqGuard guard;
    int n = 0;
    while (n < size && !g_uart.rx.empty()) {
        rx_data[n++] = g_uart.rx.front();
        g_uart.rx.pop_front();
    }
    return n;
}

// All bytes are accepted at once; a negative size adds nothing and returns 0.
int fifo_fill(const device *, const uint8_t *tx_data, int size) {
    IrqGuard guard;
    g_uart.tx.insert(g_uart.tx.end(), tx_data, tx_data + (size > 0 ? size : 0));
    return size > 0 ? size : 0;
}

// Filled by position, so the order has to follow the fields of sim_uart_ops.
const sim_uart_ops kOps = {poll_in, poll_out, irq_callback_set, irq_rx_enable, irq_rx_ready, fifo_read, fifo_fill};

}  // namespace

extern "C" const struct device __device_dt_flexcomm3 = {"flexcomm@109000", nullptr, &kOps, &g_state, &g_uart};

const struct device *sim_board_uart() { return &__device_dt_flexcomm3; }

size_t sim_board_uart_inject(const uint8_t *data, size_t length) {
    IrqGuard guard;
    size_t taken = 0;
    for (size_t i = 0; i < length; ++i) {
        // A full FIFO gives the firmware a chance to make room before the byte is dropped. Later
        // bytes may still fit, so the bytes taken need not be the first ones of `data`.
        if (g_uart.rx.size() >= SIM_UART_FIFO_SIZE) raise_rx_interrupt(&__device_dt_flexcomm3);
        if (g_uart.rx.size() >= SIM_UART_FIFO_SIZE) {
            ++g_uart.dropped;
            continue;
        }
        g_uart.rx.push_back(data[i]);
        ++taken;
    }
    raise_rx_interrupt(&__device_dt_flexcomm3);
    return taken;
}

std::vector<uint8_t> sim_board_uart_take_output() {
    IrqGuard guard;
    std::vector<uint8_t> out;
    out.swap(g_uart.tx);
    return out;
}

size_t sim_board_uart_dropped() {
    IrqGuard guard;
    return g_uart.dropped;
}

void sim_board_uart_reset() {
    IrqGuard guard;
    // This also forgets the callback and disables reception, so the firmware has to set up both
    // again.
    g_uart = BoardUart{};
}
