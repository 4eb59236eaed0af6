// The drive file: the bytes of the board's drive partition, kept in an
// ordinary file so the drive survives the simulator and host tools can read
// it.
//
// Each byte is stored XORed with the flash's erase value, so a region of the
// file that was never written (a hole of a sparse file, which reads as 0)
// reads back as erased.  A fresh 58 MB drive therefore costs no disk space,
// and erasing punches the range back into a hole.  The file is exactly
// `size` bytes long; it has no header.
//
// DriveImage stores what it is given: the NOR rules are NorFlash's business.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class DriveImage {
public:
    DriveImage() = default;
    DriveImage(const DriveImage &) = delete;
    DriveImage &operator=(const DriveImage &) = delete;
    ~DriveImage();

    // Opens or creates `path` as a drive of `size` bytes; a shorter file is
    // extended with erased bytes, a longer one keeps its tail unused.  The
    // file stays locked (flock) until closed: opening a drive that another
    // DriveImage holds fails.  On failure returns false with the reason in
    // `error`.
    bool open(const std::string &path, uint32_t size, uint8_t erase_value, std::string *error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    uint32_t size() const { return size_; }
    uint8_t erase_value() const { return erase_value_; }

    // Ranges must lie inside the drive.  Each returns false on an I/O error.
    bool read(uint32_t offset, void *data, uint32_t length) const;
    bool write(uint32_t offset, const void *data, uint32_t length);
    bool erase(uint32_t offset, uint32_t length);

private:
    int fd_ = -1;
    uint32_t size_ = 0;
    uint8_t erase_value_ = 0xFF;
};

}  // namespace sim
