/*
 * Exercises the console from end to end: bytes injected into simulated UART pipes come out of the
 * serial read calls, and serial writes and status bar updates are read back on the host side. The
 * fixture runs the USB and serial start-up once per process, then gives each test fresh pipes and
 * constructs the console channel on the same device again. The write switch, the status bar object
 * and the callback queue outlive a test, so a test that changes one has to leave it usable for the
 * next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "port_setup.h"
#include "py/pending.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-module/usb_cdc/__init__.h"
#include "sim/devices/uart/sim_uart_pipes.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"

namespace {

const device *console_device() {
    return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
}

// The console as the start-up leaves it, plugged into fresh host pipes for
// each test.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_port_init();
        static std::once_flag once;
        std::call_once(once, [] {
            usb_cdc_set_defaults();
            usb_cdc_init();
            serial_init();
            supervisor_status_bar_init();
        });
        usb_cdc_serial_obj_t *console = usb_cdc_serial_get_console();
        ASSERT_NE(console, nullptr);
        host_ = std::make_unique<SimUartPipes>(console_device());
        // Plugging in anew: the channel registers with the device again.
        common_hal_usb_cdc_serial_construct_from_device(console, console_device(), USB_CDC_RX_BUFFER_SIZE,
            console->ringbuf.buf, true);
        // Undoes what an earlier test may have left behind: USB output disabled, console writes
        // off or an interrupt pending.
        common_hal_usb_cdc_enable(true, false);
        serial_console_write_disable(false);
        ql_pending_clear();
    }
    void TearDown() override {
        // Queued callbacks run while the pipes are still attached, so that a late status bar
        // update cannot show up in the next test's output.
        background_callback_run_all();
        common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_get_console());
        // A test may have dropped the pipes already; resetting an empty unique_ptr does nothing.
        host_.reset();
    }
    void host_sends(const std::string &bytes) {
        host_->inject(bytes.data(), bytes.size());
    }
    // What the board has sent since the last call.  The board writes
    // synchronously, so a short quiet spell means nothing more is coming.
    std::string host_received() {
        const std::vector<uint8_t> out = host_->read_output(SIZE_MAX, 20);
        return std::string(out.begin(), out.end());
    }
    void wait_for_input(uint32_t count) {
        auto start = std::chrono::steady_clock::now();
        while (serial_bytes_available() < count && elapsed_ms(start) < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Surplus bytes fail here as well as a timeout. A failed ASSERT returns from this helper
        // only, so the test body goes on after it.
        ASSERT_EQ(serial_bytes_available(), count);
    }

    std::unique_ptr<SimUartPipes> host_;
};

TEST_F(Console, WritesReachUsbUnlessSwitchedOff) {
    EXPECT_EQ(serial_write_substring("abc", 0), 0u);
    EXPECT_EQ(host_received(), "") << "length 0 writes nothing";
    serial_write("one");
    EXPECT_EQ(host_received(), "one");

    // The call returns the setting it replaces: false here, then true when writes are switched on
    // again. The text written in between is dropped, not held back for later.
    EXPECT_FALSE(serial_console_write_disable(true));
    serial_write("two");
    EXPECT_TRUE(serial_console_write_disable(false));
    EXPECT_EQ(host_received(), "");

    // usb_cdc.disable() silences USB output at once; input still arrives.
    common_hal_usb_cdc_disable();
    serial_write("three");
    EXPECT_EQ(host_received(), "");
    host_sends("k");
    wait_for_input(1);
    EXPECT_EQ(serial_read(), 'k');
}

TEST_F(Console, ReadingPollingAndWaiting) {
    EXPECT_EQ(serial_bytes_available(), 0u);
    EXPECT_EQ(uint8_t(serial_read()), 255) << "nothing waiting";
    EXPECT_EQ(ql_hal_stdio_poll(0x01), 0u);
    EXPECT_TRUE(serial_connected());

    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    host_sends(std::string("\x00\xff", 2));
    wait_for_input(2);
    EXPECT_EQ(ql_hal_stdio_poll(0x01 | 0x04), 0x01u) << "writability is never reported";
    EXPECT_EQ(ql_hal_stdio_poll(0x04), 0u);
    EXPECT_EQ(ql_hal_stdin_rx_chr(), 0x00);
    EXPECT_EQ(ql_hal_stdin_rx_chr(), 0xFF) << "a real 255 byte, not 'nothing'";

    // The wait sleeps until the byte arrives.
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        host_sends("z");
    });
    EXPECT_EQ(ql_hal_stdin_rx_chr(), 'z');
    host.join();
}

TEST_F(Console, CookedOutputAddsCarriageReturns) {
    // The newlines after a and c and the second of the adjacent pair gain a carriage return; the
    // one after b already has its own.
    const std::string text = "a\nb\r\n\nc\n";
    ql_hal_stdout_tx_strn_cooked(text.data(), text.size());
    EXPECT_EQ(host_received(), "a\r\nb\r\n\r\nc\r\n");
    // Only a "\r" in the same write counts.
    ql_hal_stdout_tx_strn_cooked("\r", 1);
    ql_hal_stdout_tx_strn_cooked("\n", 1);
    EXPECT_EQ(host_received(), "\r\r\n");
}

// An OSC 0 sequence, which sets a terminal's title, closed by ESC and a backslash. The word Done
// is what the supervisor_execution_status double writes.
const std::string kTitle = "\x1b]0;\xF0\x9F\x90\x8D | Done | " FERRULE_VERSION "\x1b\\";

TEST_F(Console, StatusBarSendsTheTitleSequence) {
    supervisor_status_bar_update();
    EXPECT_EQ(host_received(), kTitle);
    EXPECT_TRUE(shared_module_supervisor_status_bar_obj.updated);

    // An unforced request finds nothing changed.
    supervisor_status_bar_request_update(false);
    background_callback_run_all();
    EXPECT_EQ(host_received(), "");

    supervisor_status_bar_clear();
    EXPECT_EQ(host_received(), "\x1b]0;\x1b\\");
}

TEST_F(Console, StatusBarUpdatesRequestedWhileSuspendedRunOnResume) {
    supervisor_status_bar_suspend();
    supervisor_status_bar_request_update(true);
    background_callback_run_all();
    supervisor_status_bar_update();
    supervisor_status_bar_clear();
    background_callback_run_all();
    EXPECT_EQ(host_received(), "");

    supervisor_status_bar_resume();
    // Exactly one title comes out, not one for each call made while suspended, and the suspended
    // clear leaves no sequence behind.
    background_callback_run_all();
    EXPECT_EQ(host_received(), kTitle);
}

TEST_F(Console, StatusBarSkipsAConsoleThatIsOffOrGone) {
    shared_module_supervisor_status_bar_obj.console = false;
    supervisor_status_bar_update();
    EXPECT_EQ(host_received(), "");
    shared_module_supervisor_status_bar_obj.console = true;

    // Console writes stay as they were around the update.
    serial_console_write_disable(false);
    host_.reset(); // detached: not ready, so not connected
    EXPECT_FALSE(serial_connected());
    supervisor_status_bar_update();
    // The returned value is the setting before this call, so false shows that the skipped update
    // did not leave console writes switched off.
    EXPECT_FALSE(serial_console_write_disable(false));
}

} // namespace
