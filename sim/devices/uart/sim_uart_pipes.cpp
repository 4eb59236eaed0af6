/*
 * Gives a test both ends of a channel by wiring it to two pipes, one per direction. The channel
 * holds one end of each while attached, and the test uses the opposite ends.
 */
#include "sim/devices/uart/sim_uart_pipes.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

SimUartPipes::SimUartPipes(const struct device *dev, sim_uart_options options) : dev_(dev) {
    if (pipe(host_to_board_) != 0 || pipe(board_to_host_) != 0) abort();
    sim_uart_attach(dev_, host_to_board_[0], board_to_host_[1], options);
}

SimUartPipes::~SimUartPipes() {
    // Detaching comes first because the channel's threads use these descriptors until they are
    // stopped.
    sim_uart_detach(dev_);
    for (int fd : {host_to_board_[0], host_to_board_[1], board_to_host_[0], board_to_host_[1]}) close(fd);
}

void SimUartPipes::inject(const void *data, size_t length) {
    auto *bytes = static_cast<const uint8_t *>(data);
    while (length > 0) {
        ssize_t n = write(host_to_board_[1], bytes, length);
        if (n <= 0) return;
        bytes += n;
        length -= (size_t)n;
    }
}

std::vector<uint8_t> SimUartPipes::read_output(size_t count, int quiet_ms) {
    std::vector<uint8_t> out;
    while (out.size() < count) {
        pollfd in{board_to_host_[0], POLLIN, 0};
        // The quiet time restarts with each chunk, so a slow but steady sender can keep the call
        // going far longer than quiet_ms.
        if (poll(&in, 1, quiet_ms) != 1) break;
        uint8_t buffer[512];
        // Capping at the missing bytes leaves any surplus for the next call: with count 600 and
        // 512 already read, at most 88 are requested.
        ssize_t got = read(board_to_host_[0], buffer, std::min(sizeof buffer, count - out.size()));
        if (got <= 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

size_t SimUartPipes::unread_input() const {
    int n = 0;
    // Counts what is still in the pipe; bytes already moved into the device FIFO are not included.
    ioctl(host_to_board_[0], FIONREAD, &n);
    return (size_t)n;
}
