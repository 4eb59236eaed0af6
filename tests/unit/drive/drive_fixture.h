// A small board drive in a temporary file, and ways to look at it: through
// the FAT kit, through the USB disk callbacks as a host, and as an image
// file for outside tools.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "supervisor/flash.h"
#include "supervisor/shared/filesystem.h"
#include "tests/unit/flash/flash_fixture.h"

namespace drive_test {

inline constexpr uint32_t DRIVE_PAGES = 128;  // 512 KB

class DriveTest : public ::testing::Test {
protected:
    flash_test::TempDrive drive;

    void SetUp() override { attach(); }
    void TearDown() override { supervisor_flash_deinit(); }

    // Closes the flash and opens the drive file again, as after a reset.
    void reattach() {
        supervisor_flash_deinit();
        attach();
    }

    fs_user_mount_t *ferrule() { return filesystem_ferrule(); }
    fat_volume_t *fat() { return &filesystem_ferrule()->fatfs; }

    // The raw flash blocks of the drive, in flash numbering.
    std::vector<uint8_t> flash_blocks(uint32_t first, uint32_t count) {
        std::vector<uint8_t> bytes((size_t)count * flash_test::BLOCK);
        EXPECT_EQ(supervisor_flash_read_blocks(bytes.data(), first, count), 0u);
        return bytes;
    }
    std::vector<uint8_t> whole_drive() { return flash_blocks(0, supervisor_flash_get_block_count()); }

    // The FAT volume as an image file (what the partition holds).
    std::string export_volume();

    std::string read_file(const char *path);
    std::vector<std::string> list(const char *path);

private:
    void attach() {
        sim::board_flash_configure(flash_test::small_drive(drive.path(), DRIVE_PAGES));
        supervisor_flash_init();
    }
};

// Runs a shell command; its standard output and error, and the exit status.
std::string run_command(const std::string &command, int *status);

// A second FAT kit instance that reaches the drive only through the USB
// disk callbacks, as the host computer does.
struct UsbHost {
    fat_volume_t fat = {};
    UsbHost();
};

}  // namespace drive_test
