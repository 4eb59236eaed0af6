// The board's USB disk as the host computer sees it, over the simulator's
// --usb socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/devices/usb/usb_link_io.h"
#include "sim/devices/usb/usb_link_protocol.h"
#include "tools/drive/block_device.h"

namespace drive_tool {
namespace {

using namespace usb_link;

// Wording for a nonzero result in the board's answer; codes without a text of their own are shown
// as numbers.
std::string result_text(int32_t result) {
    switch (result) {
        case RESULT_EROFS:
            return "the drive is write-protected";
        case RESULT_ENODEV:
            return "the board has no drive";
        case RESULT_EINVAL:
            return "the board refused the request";
        default:
            return "I/O error " + std::to_string(result);
    }
}

// Every operation is one request followed by one answer on the same stream, handled by call. The
// object owns the socket, and query_info must succeed before block_count means anything.
class SocketDevice : public BlockDevice {
public:
    explicit SocketDevice(int fd) : fd_(fd) {}
    ~SocketDevice() override { close(fd_); }

    bool query_info() {
        // The reply is three 32-bit words: the block count, the block size and the status flags.
        uint32_t info[3];
        if (!call(Request{MAGIC, OP_INFO, {}, 0, 0}, nullptr, 0, info, sizeof info)) return false;
        block_count_ = info[0];
        status_ = info[2];
        // All transfer lengths here are computed with BLOCK_SIZE, so a disk with another block
        // size cannot be used.
        if (info[1] != BLOCK_SIZE) {
            error_ = "the board's disk has " + std::to_string(info[1]) + "-byte blocks";
            return false;
        }
        if (status_ & STATUS_NO_MEDIA) {
            error_ = "the board has no drive (it runs in safe mode?)";
            return false;
        }
        return true;
    }

    uint32_t block_count() const override { return block_count_; }
    uint8_t partition() const override { return 1; }

    bool read(uint32_t block, uint32_t count, uint8_t *data) override {
        while (count > 0) {
            // One request carries at most MAX_BLOCKS blocks: a count of MAX_BLOCKS + 5 goes out as
            // a full request and one of 5. If a later request fails, the earlier parts of data are
            // already filled.
            uint32_t step = std::min(count, MAX_BLOCKS);
            if (!call(Request{MAGIC, OP_READ, {}, block, step}, nullptr, 0, data, step * BLOCK_SIZE)) return false;
            block += step;
            count -= step;
            data += step * BLOCK_SIZE;
        }
        return true;
    }

    bool write(uint32_t block, uint32_t count, const uint8_t *data) override {
        while (count > 0) {
            // Split as in read. A failure partway leaves the earlier chunks already accepted by
            // the board.
            uint32_t step = std::min(count, MAX_BLOCKS);
            if (!call(Request{MAGIC, OP_WRITE, {}, block, step}, data, step * BLOCK_SIZE, nullptr, 0)) return false;
            block += step;
            count -= step;
            data += step * BLOCK_SIZE;
        }
        return true;
    }

    bool sync() override { return call(Request{MAGIC, OP_SYNC, {}, 0, 0}, nullptr, 0, nullptr, 0); }

    std::string write_refusal() override {
        // Asks the board afresh instead of using status_, since its Python code can change who may
        // write. A failed request also counts as a refusal, with the connection or board error as
        // the reason.
        uint32_t status = 0;
        if (!call(Request{MAGIC, OP_STATUS, {}, 0, 0}, nullptr, 0, &status, sizeof status)) return error_;
        if (status & STATUS_WRITE_PROTECTED) {
            return "the drive is read-only for USB: the board's Python code owns it (storage.remount)";
        }
        return "";
    }

private:
    bool receive_all(void *data, size_t length) {
        auto *at = static_cast<uint8_t *>(data);
        while (length > 0) {
            ssize_t got = recv(fd_, at, length, 0);
            // A stream socket may deliver fewer bytes than asked for, hence the loop. An
            // interrupted recv is retried, while 0 means the board closed the connection.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            length -= (size_t)got;
        }
        return true;
    }

    // One request and its answer; the answer's payload must be exactly
    // `reply_length` bytes when it succeeds.
    bool call(const Request &request, const void *payload, size_t payload_length, void *reply,
              size_t reply_length) {
        Answer answer;
        // The payload follows directly after the request header, and the answer is read only once
        // both are sent.
        if (!send_all(fd_, &request, sizeof request) || (payload_length > 0 && !send_all(fd_, payload, payload_length)) ||
            !receive_all(&answer, sizeof answer)) {
            error_ = "the connection to the board broke";
            return false;
        }
        if (answer.result != 0) {
            // An error answer may carry a payload too. It is read and dropped so that the next
            // answer starts at the right byte; the outcome is ignored because the call fails
            // either way.
            std::vector<uint8_t> skip(answer.length);
            receive_all(skip.data(), skip.size());
            error_ = result_text(answer.result);
            return false;
        }
        // The length is compared before anything is received, so reply is never filled beyond
        // reply_length.
        if (answer.length != reply_length || (reply_length > 0 && !receive_all(reply, reply_length))) {
            error_ = "the board's answer has the wrong length";
            return false;
        }
        return true;
    }

    int fd_;
    uint32_t block_count_ = 0;
    uint32_t status_ = 0;
};

}  // namespace

std::unique_ptr<BlockDevice> open_usb_device(const std::string &socket_path, std::string *error) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused as well, because the copy below includes the
    // terminating null.
    if (socket_path.size() >= sizeof address.sun_path) {
        *error = socket_path + ": path too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        *error = socket_path + ": cannot reach the board: " + std::strerror(errno);
        // Closed only after the message is built, since close may change errno. fd is negative
        // when socket itself failed.
        if (fd >= 0) close(fd);
        return nullptr;
    }
    // The device owns fd from here on, so a failed query_info closes it through the destructor.
    auto device = std::make_unique<SocketDevice>(fd);
    if (!device->query_info()) {
        *error = device->error();
        return nullptr;
    }
    return device;
}

}  // namespace drive_tool
