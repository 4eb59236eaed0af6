// The drive's FAT volume, read and written with the firmware's own FAT kit
// on top of a BlockDevice.
#pragma once

#include <string>

#include "lib/fat/fat.h"
#include "tools/drive/block_device.h"

namespace drive_tool {

class Volume {
public:
    explicit Volume(BlockDevice &device);
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    // False with the reason in `error`.
    bool mount(std::string *error);
    // Empty when the volume may be written, else why not.
    const std::string &write_refusal() const { return write_refusal_; }
    // Pushes everything written to the board (the host's flush).
    bool sync(std::string *error);

    fat_volume_t *fat() { return &fat_; }
    BlockDevice &device() { return device_; }

private:
    BlockDevice &device_;
    fat_volume_t fat_ = {};
    std::string write_refusal_;
};

// "path: what went wrong" for a FAT result, with the device's reason for
// disk errors.
std::string fat_error(Volume &volume, const std::string &path, FRESULT result);

}  // namespace drive_tool
