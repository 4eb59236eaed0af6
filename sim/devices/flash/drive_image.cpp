/*
 * Keeps the drive's contents in a locked file and converts between flash bytes and stored bytes.
 * Opening locks the file, brings it up to size and then remembers the descriptor that the other
 * calls use. Reads flip the bytes after fetching them and writes flip a copy before storing it,
 * both with the erase value, while erasing leaves zeros.
 */
#include "sim/devices/flash/drive_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {

namespace {

bool pread_all(int fd, uint8_t *data, uint32_t length, uint32_t offset) {
    while (length > 0) {
        ssize_t got = pread(fd, data, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // Zeros here turn into erased bytes once read has flipped them.
        if (got == 0) {  // past the end of a file that is being shrunk elsewhere
            std::memset(data, 0, length);
            return true;
        }
        data += got;
        offset += got;
        length -= got;
    }
    return true;
}

bool pwrite_all(int fd, const uint8_t *data, uint32_t length, uint32_t offset) {
    while (length > 0) {
        ssize_t put = pwrite(fd, data, length, offset);
        if (put < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as a failure; otherwise the loop could spin
        // forever.
        if (put <= 0) return false;
        data += put;
        offset += put;
        length -= put;
    }
    return true;
}

void flip(uint8_t *data, uint32_t length, uint8_t mask) {
    if (mask == 0) return;
    for (uint32_t i = 0; i < length; i++) data[i] ^= mask;
}

}  // namespace

DriveImage::~DriveImage() { close(); }

bool DriveImage::open(const std::string &path, uint32_t size, uint8_t erase_value, std::string *error) {
    // Closing first also drops the old lock, without which reopening the same path would find the
    // file in use by this very object.
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // One user at a time: two programs caching the same drive would
    // overwrite each other's changes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = path + ": in use by another program (a running simulator?)";
        ::close(fd);
        return false;
    }
    struct stat st;
    // Runs after the lock is held, so a drive in use elsewhere is never resized.
    if (fstat(fd, &st) != 0 || (st.st_size < (off_t)size && ftruncate(fd, size) != 0)) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Set only after every step has succeeded, so a failed opening leaves the image closed.
    fd_ = fd;
    size_ = size;
    erase_value_ = erase_value;
    return true;
}

void DriveImage::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DriveImage::read(uint32_t offset, void *data, uint32_t length) const {
    uint8_t *bytes = static_cast<uint8_t *>(data);
    if (!pread_all(fd_, bytes, length, offset)) return false;
    flip(bytes, length, erase_value_);
    return true;
}

bool DriveImage::write(uint32_t offset, const void *data, uint32_t length) {
    // The caller's data is const, so a copy is flipped: with erase value 0xFF, 0xA5 is stored as
    // 0x5A.
    std::vector<uint8_t> stored(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    flip(stored.data(), length, erase_value_);
    return pwrite_all(fd_, stored.data(), length, offset);
}

bool DriveImage::erase(uint32_t offset, uint32_t length) {
    // KEEP_SIZE preserves the file's length even when the hole reaches its end.
    if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0) return true;
    // File systems without hole punching get the zeros written out.
    std::vector<uint8_t> zeros(length, 0);
    return pwrite_all(fd_, zeros.data(), length, offset);
}

}  // namespace sim
