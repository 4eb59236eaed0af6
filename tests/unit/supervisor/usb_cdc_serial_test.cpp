/*
 * Tests a USB CDC channel directly, with the host played by pipes on a CDC-ACM device and the
 * receive buffer supplied by the fixture. A test first calls attach with the data or the console
 * device; the console flag decides whether the interrupt character is acted on or passed through
 * as data. Input arrives while the test thread goes on, so helpers poll the queue count or the
 * pending interrupt before results are checked. A full queue pauses reception, and reading or
 * resetting it lets the rest in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "port_setup.h"
#include "py/pending.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared/runtime/interrupt_char.h"
#include "sim/devices/uart/sim_uart_pipes.h"
#include "supervisor/shared/tick.h"

namespace {

// A channel on one of the CDC-ACM devices, wired to the host through pipes.
class CdcChannel : public ::testing::Test {
protected:
    void attach(const device *dev, bool is_console) {
        ensure_port_init();
        ql_pending_clear();
        host_ = std::make_unique<SimUartPipes>(dev);
        common_hal_usb_cdc_serial_construct_from_device(&serial_, dev, sizeof buffer_, buffer_, is_console);
    }
    void TearDown() override {
        // Ends any pause, and with it the console's grace timer.
        common_hal_usb_cdc_serial_reset_input_buffer(&serial_);
        host_.reset();
        // The interrupt character and the pending interrupt are global, so the next test would
        // inherit them.
        ql_hal_set_interrupt_char(-1);
        ql_pending_clear();
    }
    void host_sends(const std::string &bytes) {
        host_->inject(bytes.data(), bytes.size());
    }
    // Waits (up to 5 s) until the channel has queued `count` bytes.
    void wait_for_queued(uint32_t count) {
        auto start = std::chrono::steady_clock::now();
        while (common_hal_usb_cdc_serial_get_in_waiting(&serial_) < count && elapsed_ms(start) < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(common_hal_usb_cdc_serial_get_in_waiting(&serial_), count);
    }
    // Waits (up to 5 s) for a pending interrupt.
    bool wait_for_interrupt() {
        auto start = std::chrono::steady_clock::now();
        while (!ql_hal_is_interrupted() && elapsed_ms(start) < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ql_hal_is_interrupted();
    }
    std::string read_bytes(size_t n) {
        std::string got(n, '\0');
        // Shrinks the string to the count really read, so a read cut short by a timeout or an
        // interrupt shows as a shorter string.
        got.resize(common_hal_usb_cdc_serial_read(&serial_, reinterpret_cast<uint8_t *>(got.data()), n));
        return got;
    }

    std::unique_ptr<SimUartPipes> host_;
    uint8_t buffer_[USB_CDC_RX_BUFFER_SIZE];
    usb_cdc_serial_obj_t serial_;
};

const device *console_device() {
    return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
}
const device *data_device() {
    return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));
}

// Includes the bytes a text path could treat specially, such as 0, 3, 10, 13 and 255.
std::string every_byte_value(int copies) {
    std::string bytes;
    for (int k = 0; k < copies; k++) {
        for (int i = 0; i < 256; i++) {
            bytes.push_back(char(i));
        }
    }
    return bytes;
}

TEST_F(CdcChannel, AFullQueueHoldsTheHostOffAndLosesNothing) {
    attach(data_device(), false);
    // Four copies make 1024 bytes against a queue of 128, so the host is held off again and again.
    const std::string sent = every_byte_value(4);
    host_sends(sent);
    wait_for_queued(USB_CDC_RX_BUFFER_SIZE);
    // Paused: the queue stays full while the rest waits outside.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(common_hal_usb_cdc_serial_get_in_waiting(&serial_), USB_CDC_RX_BUFFER_SIZE);
    EXPECT_GT(host_->unread_input(), 0u);
    // One read asks for far more than the queue holds, so it completes only if draining the queue
    // restarts reception.
    EXPECT_EQ(read_bytes(sent.size()), sent);
}

TEST_F(CdcChannel, TheConsoleTurnsTheInterruptCharacterIntoAKeyboardInterrupt) {
    attach(console_device(), true);
    ql_hal_set_interrupt_char(3);
    host_sends("abc\x03");
    // The interrupt has to be seen before more is sent, or "de" could be dropped together with
    // "abc".
    EXPECT_TRUE(wait_for_interrupt());
    host_sends("de");
    wait_for_queued(2);
    EXPECT_EQ(read_bytes(2), "de") << "typed-ahead input goes with the interrupt";

    // With the character disarmed it is an ordinary byte.
    ql_pending_clear();
    ql_hal_set_interrupt_char(-1);
    host_sends("\x03");
    wait_for_queued(1);
    EXPECT_EQ(read_bytes(1), "\x03");
    EXPECT_FALSE(ql_hal_is_interrupted());
}

TEST_F(CdcChannel, ACtrlCBehindAFullConsoleQueueStillStopsTheProgram) {
    attach(console_device(), true);
    ql_hal_set_interrupt_char(3);
    // Nobody reads: the queue fills and the interrupt waits behind it.
    host_sends(std::string(300, 'a') + "\x03");
    // With 300 bytes ahead of it and room for 128, the interrupt character is reached only if the
    // console takes in bytes that it cannot queue.
    EXPECT_TRUE(wait_for_interrupt());
}

TEST_F(CdcChannel, AnIdleConsoleHoldsInputBackWithoutLosingAny) {
    attach(console_device(), true);
    // The input contains byte 3 twice, so it arrives whole only while the interrupt character is
    // disarmed; TearDown does that after the tests that arm it.
    const std::string sent = every_byte_value(2);
    host_sends(sent);
    wait_for_queued(USB_CDC_RX_BUFFER_SIZE);
    // Well past the grace period: with no code running nothing is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_bytes(sent.size()), sent);
}

TEST_F(CdcChannel, TheDataChannelPassesTheInterruptCharacter) {
    attach(data_device(), false);
    ql_hal_set_interrupt_char(3);
    // The x is no hex digit and so ends the escape: two bytes are sent.
    host_sends("\x03x");
    wait_for_queued(2);
    EXPECT_FALSE(ql_hal_is_interrupted());
    EXPECT_EQ(read_bytes(2), "\x03x");
}

TEST_F(CdcChannel, AnInterruptTypedOnTheConsoleEndsALongDelay) {
    attach(console_device(), true);
    ql_hal_set_interrupt_char(3);
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host_sends("\x03");
    });
    auto start = std::chrono::steady_clock::now();
    ql_hal_delay_ms(20000);
    // The delay is twice this limit, so returning in time means that something cut it short.
    EXPECT_LT(elapsed_ms(start), 10000.0);
    EXPECT_TRUE(ql_hal_is_interrupted());
    host.join();
}

TEST_F(CdcChannel, ReadsWaitForTheTimeoutAndEndOnAnInterrupt) {
    attach(data_device(), false);
    common_hal_usb_cdc_serial_set_timeout(&serial_, 0.05f);
    host_sends("xy");
    wait_for_queued(2);
    auto start = std::chrono::steady_clock::now();
    // Two bytes are there at once, but a read for five waits out the 50 ms before it returns them.
    // The lower bound leaves 5 ms of slack.
    EXPECT_EQ(read_bytes(5), "xy");
    EXPECT_GE(elapsed_ms(start), 45.0);

    // Forever, but a pending exception ends the wait.
    common_hal_usb_cdc_serial_set_timeout(&serial_, -1.0f);
    // The interrupt comes from a second thread because this one is blocked in the read.
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ql_sched_keyboard_interrupt();
    });
    EXPECT_EQ(read_bytes(1), "");
    interrupter.join();
}

TEST_F(CdcChannel, TimeoutsAreKeptInWholeTicksRoundedUp) {
    attach(data_device(), false);
    struct Case {
        float seconds;
        float stored;
    };
    // A tick is 0.0001 s. A tenth of a tick is stored as one whole tick, so a tiny timeout does
    // not turn into 0; 0.25 s is exactly 2500 ticks; 1e30 s becomes -1, which waits without limit.
    const Case cases[] = {
        {-1.0f, -1.0f}, {0.0f, 0.0f}, {0.00001f, 0.0001f}, {0.25f, 0.25f}, {1e30f, -1.0f},
    };
    for (const Case &c : cases) {
        common_hal_usb_cdc_serial_set_timeout(&serial_, c.seconds);
        EXPECT_FLOAT_EQ(common_hal_usb_cdc_serial_get_timeout(&serial_), c.stored) << c.seconds;
        common_hal_usb_cdc_serial_set_write_timeout(&serial_, c.seconds);
        EXPECT_FLOAT_EQ(common_hal_usb_cdc_serial_get_write_timeout(&serial_), c.stored) << c.seconds;
    }
}

TEST_F(CdcChannel, WritesEveryByteAndResetEmptiesTheQueue) {
    attach(data_device(), false);
    const std::string sent = every_byte_value(1);
    // Newline and carriage return bytes must come out unchanged: unlike the cooked console output,
    // the channel adds nothing.
    EXPECT_EQ(common_hal_usb_cdc_serial_write(&serial_, reinterpret_cast<const uint8_t *>(sent.data()), sent.size()),
        sent.size());
    const std::vector<uint8_t> out = host_->read_output(sent.size());
    const std::string got(out.begin(), out.end());
    EXPECT_EQ(got, sent);

    EXPECT_TRUE(common_hal_usb_cdc_serial_get_connected(&serial_));
    host_sends(every_byte_value(1));
    wait_for_queued(USB_CDC_RX_BUFFER_SIZE);
    // Bytes 0 to 127 are queued and thrown away here. No read follows before the next wait, so the
    // reset itself has to restart reception for 128 to 255.
    common_hal_usb_cdc_serial_reset_input_buffer(&serial_);
    // Reception resumes: the rest of the bytes arrive.
    wait_for_queued(USB_CDC_RX_BUFFER_SIZE);
    EXPECT_EQ(read_bytes(USB_CDC_RX_BUFFER_SIZE), every_byte_value(1).substr(128));
}

} // namespace
