// The board UART's receive path over the UART model: the queue, its pause
// when full and the resume on read.
#include <gtest/gtest.h>

#include "shared-bindings/busio/UART.h"
#include "sim/devices/control/control.h"
#include "sim/devices/uart/sim_board_uart.h"

namespace {

class BoardUart : public ::testing::Test {
protected:
    void SetUp() override {
        sim_board_uart_reset();
        // The four-byte member array is the receive queue, so it lives as long as the object that
        // uses it.
        common_hal_busio_uart_construct_from_device(&uart, sim_board_uart(), sizeof buffer, buffer);
        // With a zero timeout a read returns what is queued instead of waiting for more.
        common_hal_busio_uart_set_timeout(&uart, 0);
    }
    void TearDown() override { sim_board_uart_reset(); }
    busio_uart_obj_t uart{};
    uint8_t buffer[4];
};

}  // namespace

TEST_F(BoardUart, AFullQueuePausesReceptionUntilAReadTakesBytes) {
    const uint8_t burst[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(sim_board_uart_inject(burst, 6), 6u) << "the device FIFO has room; the queue does not";
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 4u);
    EXPECT_TRUE(uart.rx_paused);
    uint8_t got[8];
    // Taking two bytes leaves c and d, frees two places and resumes reception, so g and h fit
    // behind them.
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 2), 2u);
    EXPECT_EQ(got[0], 'a');
    EXPECT_FALSE(uart.rx_paused);
    const uint8_t more[] = {'g', 'h', 'i'};
    sim_board_uart_inject(more, 3);
    EXPECT_EQ(common_hal_busio_uart_read(&uart, got, 8), 4u) << "times out after what is there";
    EXPECT_EQ(std::string((char *)got, 4), "cdgh") << "e and f were dropped while paused, i found the queue full";
}

TEST_F(BoardUart, WritesReachTheLineAndTimeoutsRoundUpToTicks) {
    const uint8_t text[] = {'o', 'k'};
    EXPECT_EQ(common_hal_busio_uart_write(&uart, text, 2), 2u);
    EXPECT_EQ(sim_control_execute("uart output"), "ok 6f6b\n");
    // Reading the output also empties it.
    EXPECT_EQ(sim_control_execute("uart output"), "ok -\n");
    common_hal_busio_uart_set_timeout(&uart, 0.00011f);
    // 0.00011 s is 1.1 ticks of 100 microseconds; cutting it to 1 would end the wait early.
    EXPECT_EQ(uart.timeout.ticks, 2);
    // A negative timeout means to wait without limit.
    common_hal_busio_uart_set_timeout(&uart, -1);
    EXPECT_TRUE(K_TIMEOUT_EQ(uart.timeout, K_FOREVER));
    // The bytes are sent as pairs of hex digits, so 4142 is two bytes and the odd 414 is refused.
    EXPECT_EQ(sim_control_execute("uart send 4142"), "ok 2\n");
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 2u);
    EXPECT_TRUE(sim_control_execute("uart send 414").starts_with("error"));
}
