// The CDC-ACM model seen through pipes: the host writes into one, the
// firmware-side code under test uses the UART API, output arrives in another.
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/devices/uart/sim_uart_pipes.h"
#include "sim_test_util.h"

namespace {

// DEVICE_DT_GET resolves the devicetree node when the program is built, so a missing node is a
// build error rather than a null pointer here.
const device *const kConsole = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));

// A firmware-like receiver: its interrupt handler moves bytes into a small
// ring, and when the ring is full it stops taking bytes, either by
// disabling the receive interrupt (re-enabled when the ring drains) or by
// leaving them in the FIFO.
struct Receiver {
    enum class WhenFull { disable_rx, leave_in_fifo };

    // It has no default, so it must be set before the callback is installed, because the handler
    // reads it as soon as the ring is full.
    WhenFull policy;
    std::mutex mutex;
    // The valid bytes are the count entries starting at head, wrapping modulo 16. With head 14 and
    // count 3 they sit in slots 14, 15 and 0, and the next byte goes to slot (14 + 3) % 16 = 1.
    uint8_t ring[16];
    size_t count = 0;
    size_t head = 0;
    std::atomic<bool> stalled{false};  // the reader has stopped draining
    // Atomic because the handler increments it without the mutex while the test thread reads it.
    std::atomic<int> outside_isr{0};

    static void on_interrupt(const device *dev, void *user_data) {
        auto *self = static_cast<Receiver *>(user_data);
        if (!k_is_in_isr()) ++self->outside_isr;
        uart_irq_update(dev);
        std::lock_guard<std::mutex> lock(self->mutex);
        while (uart_irq_rx_ready(dev)) {
            // Fullness is tested before the FIFO is read, so no byte is taken out without a slot
            // to hold it.
            if (self->count == sizeof self->ring) {
                // Under disable_rx the interrupt stays off until take() frees a slot. Under
                // leave_in_fifo the handler just returns and the byte stays where it is.
                if (self->policy == WhenFull::disable_rx) uart_irq_rx_disable(dev);
                return;
            }
            uint8_t byte;
            if (uart_fifo_read(dev, &byte, 1) != 1) break;
            self->ring[(self->head + self->count++) % sizeof self->ring] = byte;
        }
    }

    // The interpreter side: takes what the handler queued.
    size_t take(uint8_t *out, size_t max) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = std::min(max, count);
        for (size_t i = 0; i < n; ++i) out[i] = ring[(head + i) % sizeof ring];
        head = (head + n) % sizeof ring;
        count -= n;
        // The interrupt comes back on only when this call freed room. The handler disables it
        // under the same mutex, so a disable decided on a full ring cannot land after this enable.
        if (n > 0 && policy == WhenFull::disable_rx) uart_irq_rx_enable(kConsole);
        return n;
    }
};

class SimUart : public ::testing::Test {
protected:
    SimUartPipes host_{kConsole};
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> data(n);
    // The i / 256 term shifts every block of 256, which would otherwise repeat: index 0 gives 0
    // and index 256 gives 1793, which is 1 as a byte. A lost or doubled block therefore shows up
    // in the comparison.
    for (size_t i = 0; i < n; ++i) data[i] = (uint8_t)(i * 7 + i / 256);
    return data;
}

}  // namespace

TEST_F(SimUart, AttachedChannelIsReadyAndDetachedIsNot) {
    EXPECT_TRUE(device_is_ready(kConsole));
    uint32_t dtr = 0;
    EXPECT_EQ(uart_line_ctrl_get(kConsole, UART_LINE_CTRL_DTR, &dtr), 0);
    EXPECT_EQ(dtr, 1u);
    EXPECT_FALSE(device_is_ready(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1))));
    sim_uart_detach(kConsole);
    EXPECT_FALSE(device_is_ready(kConsole));
    EXPECT_EQ(uart_line_ctrl_get(kConsole, UART_LINE_CTRL_DTR, &dtr), -ENODEV);
    EXPECT_EQ(uart_irq_callback_user_data_set(kConsole, Receiver::on_interrupt, nullptr), -ENODEV);
}

TEST_F(SimUart, ReceiverThatStopsTakingBytesLosesNothing) {
    for (Receiver::WhenFull policy : {Receiver::WhenFull::disable_rx, Receiver::WhenFull::leave_in_fifo}) {
        Receiver receiver;
        receiver.policy = policy;
        uart_irq_callback_user_data_set(kConsole, Receiver::on_interrupt, &receiver);
        uart_irq_rx_enable(kConsole);

        const std::vector<uint8_t> sent = pattern(8000);
        // Injecting from a second thread leaves this one free to watch the stall and then drain
        // the ring. The lambda borrows sent, so the join must come before the end of the loop
        // body.
        std::thread host([&] { host_.inject(sent.data(), sent.size()); });

        // A pause with nobody taking bytes: the device FIFO fills and the
        // host's bytes wait in the pipe instead of being read and dropped.
        ASSERT_TRUE(sim_test::eventually([&] { return sim_uart_rx_waiting(kConsole) == SIM_UART_FIFO_SIZE; }));
        // The extra wait gives a model that keeps reading time to do so, after which the FIFO
        // level must still be the same.
        k_msleep(20);
        EXPECT_EQ(sim_uart_rx_waiting(kConsole), SIM_UART_FIFO_SIZE);
        EXPECT_GT(host_.unread_input(), 0u);

        std::vector<uint8_t> got;
        // The ten second limit turns a lost byte into a failed comparison instead of an endless
        // loop.
        int64_t deadline = k_uptime_get() + 10000;
        while (got.size() < sent.size() && k_uptime_get() < deadline) {
            uint8_t buffer[8];
            size_t n = receiver.take(buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + n);
            if (n == 0) k_usleep(100);
        }
        host.join();
        EXPECT_EQ(got, sent) << "policy " << (int)policy;
        EXPECT_EQ(receiver.outside_isr, 0);
        uart_irq_rx_disable(kConsole);
        // The callback holds a pointer to receiver, which dies at the end of this pass, so it has
        // to be removed first.
        uart_irq_callback_user_data_set(kConsole, nullptr, nullptr);
    }
}

TEST_F(SimUart, PolledIoPassesEveryByteValue) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = (uint8_t)i;
    host_.inject(all.data(), all.size());
    std::vector<uint8_t> got;
    ASSERT_TRUE(sim_test::eventually([&] {
        unsigned char byte;
        while (uart_poll_in(kConsole, &byte) == 0) got.push_back(byte);
        // got lives outside the predicate, so bytes collected by earlier attempts count towards
        // the 256.
        return got.size() == 256;
    }));
    EXPECT_EQ(got, all);
    unsigned char byte;
    EXPECT_EQ(uart_poll_in(kConsole, &byte), -1);
    for (uint8_t b : all) uart_poll_out(kConsole, b);
    EXPECT_EQ(host_.read_output(256), all);
}

TEST_F(SimUart, TransmitInterruptFiresUntilTheFirmwareDisablesIt) {
    struct Sender {
        std::vector<uint8_t> data;
        size_t sent = 0;
        std::atomic<int> calls{0};
    };
    // The callback must be a plain function pointer, so its lambda cannot capture. Static storage
    // lets it reach sender without a capture.
    static Sender sender;
    sender.data = pattern(1000);
    uart_irq_callback_user_data_set(
        kConsole,
        [](const device *dev, void *) {
            ++sender.calls;
            if (!uart_irq_tx_ready(dev)) return;
            size_t n = std::min<size_t>(100, sender.data.size() - sender.sent);
            if (n == 0) {
                uart_irq_tx_disable(dev);
                return;
            }
            // Advancing by the accepted count means a partly accepted chunk resumes at the right
            // byte.
            sender.sent += (size_t)uart_fifo_fill(dev, sender.data.data() + sender.sent, (int)n);
        },
        nullptr);
    uart_irq_tx_enable(kConsole);
    EXPECT_EQ(host_.read_output(1000), sender.data);
    // All 1000 bytes can arrive before the last callback has disabled the interrupt, so the call
    // count is sampled only after that.
    ASSERT_TRUE(sim_test::eventually([] { return !uart_irq_tx_ready(kConsole); }));
    int calls = sender.calls;
    k_msleep(20);
    EXPECT_EQ(sender.calls, calls) << "no interrupts once disabled";
    // Ten calls send 100 bytes each, and the eleventh finds nothing left and disables the
    // interrupt.
    EXPECT_EQ(calls, 11);
}
