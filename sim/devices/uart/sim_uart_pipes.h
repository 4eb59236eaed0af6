// A channel wired to pipes for tests: what a test writes with inject()
// arrives as received bytes, what the firmware sends is read back with
// read_output().  Detaches and closes the pipes when it goes away.
#pragma once

#include <zephyr/device.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/devices/uart/sim_uart.h"

class SimUartPipes {
public:
    explicit SimUartPipes(const struct device *dev, sim_uart_options options = {});
    ~SimUartPipes();
    SimUartPipes(const SimUartPipes &) = delete;
    SimUartPipes &operator=(const SimUartPipes &) = delete;

    // Writes all of `data` for the channel to receive (blocks while the
    // pipe is full).
    void inject(const void *data, size_t length);
    // Reads until `count` bytes have come or nothing came for `quiet_ms`.
    std::vector<uint8_t> read_output(size_t count, int quiet_ms = 2000);
    // Bytes the host has written that the channel has not read yet.
    size_t unread_input() const;

private:
    const struct device *dev_;
    int host_to_board_[2];
    int board_to_host_[2];
};
