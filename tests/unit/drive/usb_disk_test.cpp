// The drive as the USB host sees it: status answers and who may write,
// the firmware's cached sector after host writes, and auto-reload on sync.
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb_disk.h"
#include "tests/unit/drive/clock_double.h"
#include "tests/unit/drive/drive_fixture.h"

namespace {

using namespace drive_test;

class UsbDisk : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        ASSERT_TRUE(filesystem_init(true, false));
        // The start-up state: the host writes, Python reads.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        set_ticks_ms(5000);
        autoreload_enable();
        reload_request_clear();
    }
    void TearDown() override {
        _zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr);
        autoreload_reset();
        reload_request_clear();
        DriveTest::TearDown();
    }

    std::vector<uint8_t> disk_blocks(uint32_t first, uint32_t count) {
        std::vector<uint8_t> bytes((size_t)count * 512);
        EXPECT_EQ(_zephyr_disk_read(nullptr, bytes.data(), first, count), 0);
        return bytes;
    }
};

uint32_t disk_sector_count() {
    uint32_t count = 0;
    EXPECT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    return count;
}

// Kept in one test: the host's claim on the drive lasts for the life of the
// program, as it lasts until power-off on the board.
TEST_F(UsbDisk, StatusAnswersFollowTheArbitration) {
    flash_test::LogCapture log;
    filesystem_set_internal_writable_by_usb(false);
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_WR_PROTECT);
    EXPECT_TRUE(filesystem_is_writable_by_python(ferrule()));

    filesystem_set_internal_writable_by_usb(true);
    ASSERT_TRUE(filesystem_lock(ferrule()));  // a firmware writer got there first: it writes, the host must not
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_WR_PROTECT);
    filesystem_unlock(ferrule());
    ASSERT_TRUE(blockdev_lock(ferrule()));  // claimed by another writer
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_WR_PROTECT);
    blockdev_unlock(ferrule());

    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_OK);
    EXPECT_FALSE(filesystem_lock(ferrule()));  // the host holds the claim now
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_OK);
    EXPECT_EQ(log.text(), "Status: Read-only\nStatus: Read-only\nStatus: Locked\n");

    supervisor_flash_deinit();
    sim::board_flash_configure(flash_test::small_drive(drive.path() + ".none", DRIVE_PAGES));
    ASSERT_FALSE(filesystem_init(false, false));
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_NOMEDIA);
    EXPECT_NE(log.text().find("Status: No media\n"), std::string::npos);
    std::remove((drive.path() + ".none").c_str());
}

struct WritabilityCase {
    uint16_t flags;
    bool python;
    bool usb;
};

TEST(Writability, FlagsDecideTheWriter) {
    const WritabilityCase cases[] = {
        {0, true, true},
        {BDEV_USB_WRITABLE, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED, true, false},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE, false, true},
        // While the firmware ignores protection it is the one writer.
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE | BDEV_IGNORE_WRITE_PROTECTION, true, false},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_IGNORE_WRITE_PROTECTION, true, false},
        {BDEV_IGNORE_WRITE_PROTECTION, true, false},
    };
    for (const WritabilityCase &c : cases) {
        SCOPED_TRACE(c.flags);
        fs_user_mount_t vfs = {};
        vfs.blockdev.flags = c.flags;
        EXPECT_EQ(filesystem_is_writable_by_python(&vfs), c.python);
        EXPECT_EQ(filesystem_is_writable_by_usb(&vfs), c.usb);
    }
}

TEST(Locks, NestAndReleaseTogether) {
    fs_user_mount_t vfs = {};
    vfs.blockdev.flags = BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE;
    ASSERT_TRUE(filesystem_lock(&vfs));
    ASSERT_TRUE(filesystem_lock(&vfs));
    EXPECT_EQ(vfs.lock_count, 2);
    EXPECT_TRUE(filesystem_is_writable_by_python(&vfs));  // held: protection is ignored
    EXPECT_FALSE(blockdev_lock(&vfs));
    filesystem_unlock(&vfs);
    EXPECT_TRUE(vfs.blockdev.flags & BDEV_LOCKED);
    filesystem_unlock(&vfs);
    EXPECT_EQ(vfs.blockdev.flags, BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_USB_WRITABLE);
    filesystem_unlock(&vfs);  // a surplus unlock changes nothing
    EXPECT_EQ(vfs.lock_count, 0);
    EXPECT_TRUE(blockdev_lock(&vfs));
    EXPECT_FALSE(filesystem_lock(&vfs));
    EXPECT_EQ(vfs.lock_count, 0);

    fs_user_mount_t deep = {};
    while (filesystem_lock(&deep)) {
    }
    EXPECT_EQ(deep.lock_count, INT8_MAX);  // the count never wraps
}

TEST_F(UsbDisk, PythonWritesFailWhileTheHostOwnsTheDrive) {
    fat_file_t file = {};
    EXPECT_EQ(f_open(fat(), &file, "/new.py", FAT_WRITE | FAT_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    filesystem_set_internal_writable_by_usb(false);
    ASSERT_EQ(f_open(fat(), &file, "/new.py", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_close(&file), FR_OK);
}

// Whoever is not the writer gets its writes refused, not acknowledged and
// dropped: Python after a remount, the firmware while it ignores protection.
TEST_F(UsbDisk, HostWritesAreRefusedWhileAnotherSideWrites) {
    uint32_t table = fat()->fat_start;
    std::vector<uint8_t> before = disk_blocks(table, 1);
    std::vector<uint8_t> changed = before;
    changed[7] ^= 0xFF;
    struct Case {
        const char *who;
        bool usb_writable;
        bool ignore_protection;
    };
    const Case cases[] = {{"python", false, false}, {"firmware", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        filesystem_set_internal_writable_by_usb(c.usb_writable);
        filesystem_set_internal_ignore_write_protection(c.ignore_protection);
        EXPECT_EQ(_zephyr_disk_write(nullptr, changed.data(), table, 1), -30);
        EXPECT_EQ(disk_blocks(table, 1), before);
        ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
        EXPECT_FALSE(reload_requested());
    }
    filesystem_set_internal_ignore_write_protection(false);
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_EQ(_zephyr_disk_write(nullptr, changed.data(), table, 1), 0);
    EXPECT_EQ(disk_blocks(table, 1), changed);
}

TEST_F(UsbDisk, BlocksAreTheDriveBehindItsPartitionTable) {
    uint32_t count = disk_sector_count();
    EXPECT_EQ(count, supervisor_flash_get_block_count() + 1);
    uint32_t size = 0;
    EXPECT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
    EXPECT_EQ(size, 512u);
    std::vector<uint8_t> mbr = disk_blocks(0, 1);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    EXPECT_EQ(disk_blocks(1, 2), flash_blocks(0, 2));

    uint8_t buf[1024];
    EXPECT_EQ(_zephyr_disk_read(nullptr, buf, count - 1, 2), -5);
    EXPECT_EQ(_zephyr_disk_read(nullptr, buf, 0xFFFFFFFF, 2), -5);
    EXPECT_EQ(_zephyr_disk_write(nullptr, buf, count, 1), -5);
    flash_test::LogCapture log;
    EXPECT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_DEINIT, nullptr), -134);
    EXPECT_EQ(log.text(), "Unsupported disk ioctl 07\n");
}

// The host adds a file; the firmware, whose cached directory sector the
// host overwrote, must see it.
TEST_F(UsbDisk, HostWritesShowInTheFirmwaresCachedSector) {
    fat_info_t info;
    ASSERT_EQ(f_stat(fat(), "/code.py", &info), FR_OK);  // the root directory is cached now
    uint32_t cached = fat()->window_sector;

    UsbHost host;
    ASSERT_EQ(f_mount(&host.fat), FR_OK);
    fat_file_t file = {};
    ASSERT_EQ(f_open(&host.fat, &file, "/host.txt", FAT_WRITE | FAT_CREATE_NEW), FR_OK);
    uint32_t done = 0;
    ASSERT_EQ(f_write(&file, "from the host", 13, &done), FR_OK);
    ASSERT_EQ(f_close(&file), FR_OK);

    EXPECT_EQ(fat()->window_sector, cached);
    EXPECT_EQ(f_stat(fat(), "/host.txt", &info), FR_OK);
    EXPECT_EQ(read_file("/host.txt"), "from the host");
}

// A write of several sectors that covers the cached one in its middle.
TEST_F(UsbDisk, MultiSectorHostWritesPatchTheCachedSectorToo) {
    fat_info_t info;
    ASSERT_EQ(f_stat(fat(), "/code.py", &info), FR_OK);
    uint32_t cached = fat()->window_sector;
    ASSERT_GT(cached, 1u);
    std::vector<uint8_t> blocks = disk_blocks(cached - 1, 3);
    blocks[512 + 100] ^= 0x5A;
    ASSERT_EQ(_zephyr_disk_write(nullptr, blocks.data(), cached - 1, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(fat()->window, fat()->window + 512),
              std::vector<uint8_t>(blocks.begin() + 512, blocks.begin() + 1024));
}

TEST_F(UsbDisk, SyncReloadsOnlyAfterWritesPastTheBootSectors) {
    uint32_t boot = fat()->volume_start;
    ASSERT_LT(boot, fat()->fat_start);
    std::vector<uint8_t> boot_sector = disk_blocks(boot, 1);
    ASSERT_EQ(_zephyr_disk_write(nullptr, boot_sector.data(), boot, 1), 0);
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(reload_requested());

    uint32_t table = fat()->fat_start;
    std::vector<uint8_t> table_sector = disk_blocks(table, 1);
    ASSERT_EQ(_zephyr_disk_write(nullptr, table_sector.data(), table, 1), 0);
    // Until the host syncs, its writes hold auto-reload off.
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);

    // The change was used up: another sync alone triggers nothing new.
    autoreload_reset();
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(UsbDisk, HostWritesReachTheFlashAtSync) {
    std::vector<uint8_t> data = flash_test::pattern(3, 2 * 512);
    uint32_t last = disk_sector_count() - 2;
    ASSERT_EQ(_zephyr_disk_write(nullptr, data.data(), last, 2), 0);
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    reattach();
    EXPECT_EQ(flash_blocks(last - 1, 2), data);
}

}  // namespace
