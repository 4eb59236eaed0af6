// The simulated USB CDC-ACM channels cdc_acm_uart0 (console) and
// cdc_acm_uart1 (data), seen from the host computer's side.
//
// An attached channel reads bytes from a host file descriptor into a small
// device FIFO and raises the receive interrupt; sent bytes are written to a
// host file descriptor.  Input is never dropped: while the FIFO is full the
// channel stops reading from the host (as a USB device NAKs the host) until
// the firmware takes bytes.
#pragma once

#include <zephyr/device.h>

#include <cstddef>

inline constexpr size_t SIM_UART_FIFO_SIZE = 64;
inline constexpr unsigned char SIM_UART_ESCAPE = 0x1d;  // Ctrl-]

struct sim_uart_options {
    // Ctrl-] from the host leaves the simulator (a terminal console).
    bool escape_exits = false;
    // End of input leaves the simulator once the firmware has taken every
    // byte and has sent nothing for a second (a piped console).
    bool eof_exits = false;
};

// Connects the channel to the host (replacing an earlier attachment) and
// makes the device ready.  The descriptors stay the caller's.
void sim_uart_attach(const struct device *dev, int rx_fd, int tx_fd, sim_uart_options options = {});
// Stops the channel's threads; the device is no longer ready and forgets
// its callback and interrupt enables.
void sim_uart_detach(const struct device *dev);
// Bytes received but not yet taken by the firmware (the FIFO's fill).
size_t sim_uart_rx_waiting(const struct device *dev);
