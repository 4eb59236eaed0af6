// The drive file of a board that is not running: the flash partition's
// bytes, holding the bare FAT volume (the partition table is made up by the
// firmware).  The last two erase pages are the firmware's journal and
// scratch pages, not part of the volume.
#include <sys/stat.h>

#include "sim/devices/flash/board_flash.h"
#include "sim/devices/flash/drive_image.h"
#include "tools/drive/block_device.h"

namespace drive_tool {
namespace {

class FileDevice : public BlockDevice {
public:
    bool open(const std::string &path, std::string *error) {
        sim::BoardFlashConfig board;
        if (!image_.open(path, board.partition_size, board.erase_value, error)) return false;
        block_count_ = (board.partition_size - 2 * board.page_size) / BLOCK_SIZE;
        return true;
    }

    uint32_t block_count() const override { return block_count_; }
    uint8_t partition() const override { return 0; }

    bool read(uint32_t block, uint32_t count, uint8_t *data) override {
        if (!in_range(block, count)) return false;
        return checked(image_.read(block * BLOCK_SIZE, data, count * BLOCK_SIZE));
    }

    bool write(uint32_t block, uint32_t count, const uint8_t *data) override {
        if (!in_range(block, count)) return false;
        return checked(image_.write(block * BLOCK_SIZE, data, count * BLOCK_SIZE));
    }

    bool sync() override { return true; }
    std::string write_refusal() override { return ""; }

private:
    bool in_range(uint32_t block, uint32_t count) {
        if (block <= block_count_ && count <= block_count_ - block) return true;
        error_ = "block " + std::to_string(block) + " is past the end of the drive";
        return false;
    }

    bool checked(bool ok) {
        if (!ok) error_ = "cannot access the drive file";
        return ok;
    }

    sim::DriveImage image_;
    uint32_t block_count_ = 0;
};

}  // namespace

std::unique_ptr<BlockDevice> open_drive_file(const std::string &path, std::string *error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": no drive file here (start the board once, or name it with --drive)";
        return nullptr;
    }
    auto device = std::make_unique<FileDevice>();
    if (!device->open(path, error)) return nullptr;
    return device;
}

}  // namespace drive_tool
