// The USB thread: accepts one host connection at a time on the --usb socket
// and turns its requests into the calls the mass-storage class makes on the
// board's disk.  Whatever a client sends, the worst outcome is that its
// connection is closed.
#include "sim/devices/usb/usb_host_link.h"

#include <zephyr/irq.h>
#include <zephyr/storage/disk_access.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sim/devices/socket/unix_listener.h"
#include "sim/devices/usb/usb_link_io.h"
#include "sim/devices/usb/usb_link_protocol.h"
#include "sim/rtos/errno_translate.h"

namespace {

using namespace usb_link;

constexpr const char *kDiskName = "FERRULE";
constexpr int kIdleTimeoutMs = 60000;    // between requests
constexpr int kRequestTimeoutMs = 5000;  // inside one request
constexpr int kDiskWaitMs = 5000;        // for the firmware to register its disk

std::string socket_path;

// Firmware callbacks run with "interrupts" held, as every stand-in thread
// does when it calls into the firmware.
template <class Call>
int firmware_call(Call call) {
    unsigned key = irq_lock();
    int result = call();
    irq_unlock(key);
    return result;
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd entry = {fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeout_ms);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// False on end of stream, an error or a stall longer than the timeout.
bool read_full(int fd, void *data, size_t length, int first_timeout_ms) {
    auto *at = static_cast<uint8_t *>(data);
    int timeout = first_timeout_ms;
    while (length > 0) {
        if (!wait_readable(fd, timeout)) return false;
        ssize_t got = read(fd, at, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        length -= (size_t)got;
        timeout = kRequestTimeoutMs;
    }
    return true;
}

bool answer(int fd, int32_t result, const void *payload = nullptr, uint32_t length = 0) {
    Answer head = {result, payload != nullptr ? length : 0};
    return send_all(fd, &head, sizeof head) && (head.length == 0 || send_all(fd, payload, head.length));
}

uint32_t disk_status() {
    int status = firmware_call([] { return disk_access_status(kDiskName); });
    return status < 0 ? STATUS_NO_MEDIA : (uint32_t)status;
}

bool serve_info(int fd) {
    uint32_t info[3] = {0, 0, disk_status()};
    int result = firmware_call([&] {
        int count = disk_access_ioctl(kDiskName, DISK_IOCTL_GET_SECTOR_COUNT, &info[0]);
        return count != 0 ? count : disk_access_ioctl(kDiskName, DISK_IOCTL_GET_SECTOR_SIZE, &info[1]);
    });
    return result == 0 ? answer(fd, 0, info, sizeof info) : answer(fd, result);
}

bool serve_read(int fd, const Request &request, std::vector<uint8_t> &buffer) {
    buffer.resize((size_t)request.count * BLOCK_SIZE);
    int result = firmware_call(
        [&] { return disk_access_read(kDiskName, buffer.data(), request.block, request.count); });
    return result == 0 ? answer(fd, 0, buffer.data(), (uint32_t)buffer.size()) : answer(fd, result);
}

bool serve_write(int fd, const Request &request, std::vector<uint8_t> &buffer) {
    buffer.resize((size_t)request.count * BLOCK_SIZE);
    if (!read_full(fd, buffer.data(), buffer.size(), kRequestTimeoutMs)) return false;
    // The mass-storage class refuses writes to a disk that reports itself
    // write-protected, as the host's own driver would.
    uint32_t status = disk_status();
    if (status & STATUS_NO_MEDIA) return answer(fd, RESULT_ENODEV);
    if (status & STATUS_WRITE_PROTECTED) return answer(fd, RESULT_EROFS);
    int result = firmware_call(
        [&] { return disk_access_write(kDiskName, buffer.data(), request.block, request.count); });
    return answer(fd, result);
}

bool serve_sync(int fd) {
    int result = firmware_call([] { return disk_access_ioctl(kDiskName, DISK_IOCTL_CTRL_SYNC, nullptr); });
    return answer(fd, result);
}

bool serve_status(int fd) {
    uint32_t status = disk_status();
    return answer(fd, 0, &status, sizeof status);
}

// False when the connection must end.
bool serve_request(int fd, std::vector<uint8_t> &buffer) {
    Request request;
    if (!read_full(fd, &request, sizeof request, kIdleTimeoutMs)) return false;
    bool transfer = request.op == OP_READ || request.op == OP_WRITE;
    if (request.magic != MAGIC || request.op < OP_INFO || request.op > OP_STATUS ||
        (transfer && request.count > MAX_BLOCKS)) {
        answer(fd, RESULT_EINVAL);
        return false;
    }
    switch (request.op) {
        case OP_INFO:
            return serve_info(fd);
        case OP_READ:
            return serve_read(fd, request, buffer);
        case OP_WRITE:
            return serve_write(fd, request, buffer);
        case OP_SYNC:
            return serve_sync(fd);
        default:
            return serve_status(fd);
    }
}

// A host sees the disk only once the firmware's USB start has registered
// it; a client that connects while the board is still starting waits here.
void wait_for_disk() {
    for (int waited = 0; waited < kDiskWaitMs; waited += 10) {
        if (firmware_call([] { return disk_access_status(kDiskName); }) != -RTOS_ENODEV) return;
        usleep(10 * 1000);
    }
}

void serve_client(int fd) {
    wait_for_disk();
    firmware_call([] { return disk_access_init(kDiskName); });
    std::vector<uint8_t> buffer;
    while (serve_request(fd, buffer)) {
    }
}

}  // namespace

void sim_usb_configure(const char *path) { socket_path = path; }

bool sim_usb_start() {
    if (socket_path.empty()) return true;
    return sim::start_unix_listener(socket_path, "--usb", "usb", serve_client);
}
