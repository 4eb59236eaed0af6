// Stream helpers shared by both ends of the USB link.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace usb_link {

// Sends all of `data`; false when the peer went away.
inline bool send_all(int fd, const void *data, size_t length) {
    const auto *at = static_cast<const uint8_t *>(data);
    while (length > 0) {
        ssize_t sent = send(fd, at, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        length -= (size_t)sent;
    }
    return true;
}

}  // namespace usb_link
