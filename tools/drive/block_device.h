// The disk the tool works on: the running board's USB disk (over the
// simulator's --usb socket) or the drive file of a board that is not
// running.  Blocks are 512 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace drive_tool {

inline constexpr uint32_t BLOCK_SIZE = 512;

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual uint32_t block_count() const = 0;
    // Which FAT partition holds the volume: 1 behind the USB disk's
    // partition table, 0 for the drive file's bare volume.
    virtual uint8_t partition() const = 0;
    virtual bool read(uint32_t block, uint32_t count, uint8_t *data) = 0;
    virtual bool write(uint32_t block, uint32_t count, const uint8_t *data) = 0;
    // Makes written blocks durable, as an operating system does when it
    // flushes its cache; the board may auto-reload then.
    virtual bool sync() = 0;
    // Empty when the tool may write, else why not.
    virtual std::string write_refusal() = 0;
    // The reason of the last failure.
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// Null with the reason in `error` when the device cannot be opened.
std::unique_ptr<BlockDevice> open_usb_device(const std::string &socket_path, std::string *error);
std::unique_ptr<BlockDevice> open_drive_file(const std::string &path, std::string *error);

}  // namespace drive_tool
