// The board's UART on flexcomm3 (board.UART()), seen from outside: bytes
// injected into its receiver and what the firmware has sent.
//
// Received bytes wait in a FIFO of SIM_UART_FIFO_SIZE bytes; while the
// receive interrupt is enabled and the FIFO holds bytes, injecting runs the
// firmware's callback in interrupt context on the injecting thread.  Bytes
// that find the FIFO full are dropped and counted, as on a real line.
#pragma once

#include <zephyr/device.h>

#include <cstddef>
#include <cstdint>
#include <vector>

const struct device *sim_board_uart();
// Returns how many of the bytes found room.
size_t sim_board_uart_inject(const uint8_t *data, size_t length);
// What the firmware has sent since the last take, and forgets it.
std::vector<uint8_t> sim_board_uart_take_output();
size_t sim_board_uart_dropped();
void sim_board_uart_reset();
