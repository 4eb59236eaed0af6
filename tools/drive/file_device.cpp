// The drive file of a board that is not running: the flash partition's
// bytes, holding the bare FAT volume (the partition table is made up by the
// firmware).  The last two erase pages are the firmware's journal and
// scratch pages, not part of the volume.
//
// A board whose power was cut while it rewrote a page leaves that page to
// be finished from the scratch page by its next start.  The tool finishes it
// first, with the firmware's own journal code, before it reads or writes a
// block: it would otherwise see the page cut short, and whatever it wrote
// there would be overwritten by the board's next start.
#include <sys/stat.h>

#include <cstdio>

#include "sim/devices/flash/board_flash.h"
#include "sim/devices/flash/drive_image.h"
#include "supervisor/shared/flash_journal.h"
#include "tools/drive/block_device.h"

namespace drive_tool {
namespace {

sim::DriveImage &image_of(void *context) { return *static_cast<sim::DriveImage *>(context); }

int image_read(void *context, uint32_t address, uint8_t *dest, uint32_t length) {
    return image_of(context).read(address, dest, length) ? 0 : 1;
}

int image_write(void *context, uint32_t address, const uint8_t *src, uint32_t length) {
    return image_of(context).write(address, src, length) ? 0 : 1;
}

int image_erase(void *context, uint32_t page) {
    sim::BoardFlashConfig board;
    return image_of(context).erase(page, board.page_size) ? 0 : 1;
}

const flash_journal_ops_t kImageOps = {image_read, image_write, image_erase};

class FileDevice : public BlockDevice {
public:
    bool open(const std::string &path, std::string *error) {
        sim::BoardFlashConfig board;
        if (!image_.open(path, board.partition_size, board.erase_value, error)) return false;
        flash_journal_t journal;
        flash_journal_init(&journal, &kImageOps, &image_, board.partition_size, board.page_size, board.erase_value);
        block_count_ = journal.journal_page / BLOCK_SIZE;
        uint32_t page = flash_journal_recover(&journal);
        if (page == FLASH_JOURNAL_NO_PAGE) return true;
        if (!flash_journal_copy_scratch_to(&journal, page)) {
            *error = path + ": cannot finish the rewrite that a power cut interrupted: cannot access the drive file";
            return false;
        }
        std::fprintf(stderr, "ferrule drive: finished the rewrite of flash page 0x%x that a power cut interrupted\n",
                     (unsigned)page);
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
