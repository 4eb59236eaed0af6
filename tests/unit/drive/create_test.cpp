// Making and mounting the board's drive: a fresh volume and what it holds,
// an existing one left alone, a damaged one recreated only when allowed.
#include <cstdlib>

#include "sim/devices/flash/board_flash.h"
#include "supervisor/shared/filesystem_flush.h"
#include "tests/unit/drive/drive_fixture.h"

namespace {

using namespace drive_test;

// The order counts: list() keeps the order in which f_readdir() yields the entries, and the
// vectors are compared element by element.
const std::vector<std::string> kFreshRoot = {".fseventsd", ".metadata_never_index", ".Trashes", ".Trash-1000",
                                             "sd",         "settings.toml",         "code.py",  "lib"};

// Twelve bytes hold the 11 characters of a FAT label and its terminating zero.
std::string label_of(fat_volume_t *fat) {
    char label[12] = {};
    EXPECT_EQ(f_getlabel(fat, label, nullptr), FR_OK);
    return label;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test runs on and
// its later checks may fail too.
void write_file(fat_volume_t *fat, const char *path, const std::string &data) {
    fat_file_t file = {};
    ASSERT_EQ(f_open(fat, &file, path, FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    uint32_t done = 0;
    ASSERT_EQ(f_write(&file, data.data(), (uint32_t)data.size(), &done), FR_OK);
    ASSERT_EQ(f_close(&file), FR_OK);
}

using DriveCreation = DriveTest;

TEST_F(DriveCreation, FreshDriveHoldsTheDefaultFiles) {
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    EXPECT_EQ(label_of(fat()), "FERRULE");
    EXPECT_EQ(list("/"), kFreshRoot);
    EXPECT_EQ(list("/.fseventsd"), std::vector<std::string>{"no_log"});
    EXPECT_EQ(list("/sd"), std::vector<std::string>{"placeholder.txt"});
    EXPECT_EQ(list("/lib"), std::vector<std::string>{});
    EXPECT_EQ(read_file("/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(read_file("/sd/placeholder.txt").size(), 57u);
    EXPECT_EQ(read_file("/settings.toml"), "");
    fat_info_t info;
    ASSERT_EQ(f_stat(fat(), "/code.py", &info), FR_OK);
    // FAT packs the date into the upper half and the time into the lower. 0x4921 is year 1980 +
    // 36, month 9, day 1; 0x8571 is hour 16, minute 43 and 17 two-second units, hence 34 seconds.
    EXPECT_EQ((uint32_t)info.date << 16 | info.time, 0x49218571u);  // 2016-09-01 16:43:34
}

// The outside tools see a standard, clean volume.
TEST_F(DriveCreation, FreshDrivePassesTheOutsideTools) {
    ASSERT_TRUE(filesystem_init(true, false));
    // Flushed before the export, because the image is built from the flash blocks and not from
    // what the FAT layer may still hold.
    filesystem_flush();
    std::string image = export_volume();
    // Tells mtools to skip its own plausibility checks of the volume. The commands inherit it
    // through popen(), and it stays set for the rest of the process.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    int status = 0;
    std::string label = run_command("mlabel -s -i " + image + " ::", &status);
    EXPECT_EQ(status, 0) << label;
    EXPECT_NE(label.find("Volume label is FERRULE"), std::string::npos) << label;
    std::string dir = run_command("mdir -a -b -i " + image + " ::/", &status);
    EXPECT_EQ(status, 0) << dir;
    // With -b, mdir prints one full path per line, such as ::/code.py, so each name is searched
    // for with that prefix.
    for (const std::string &name : kFreshRoot) EXPECT_NE(dir.find("::/" + name), std::string::npos) << name;
    std::string code = run_command("mtype -i " + image + " ::/code.py", &status);
    EXPECT_EQ(code, "print(\"Hello World!\")\n");
    // With -n, fsck.fat only checks and leaves the image as it is; exit status 0 means it found no
    // errors.
    std::string check = run_command("fsck.fat -n " + image, &status);
    EXPECT_EQ(status, 0) << check;
    std::remove(image.c_str());
}

TEST_F(DriveCreation, BlankDriveIsLeftAloneWithoutPermission) {
    sim::NorFlash &flash = sim::board_flash();
    // Counted after SetUp() has attached the flash, so only what filesystem_init() and the flush
    // do can change the numbers.
    uint32_t writes = flash.count(sim::NorOp::write), erases = flash.count(sim::NorOp::erase);
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_ferrule(), nullptr);
    filesystem_flush();
    EXPECT_EQ(flash.count(sim::NorOp::write), writes);
    EXPECT_EQ(flash.count(sim::NorOp::erase), erases);
}

TEST_F(DriveCreation, ExistingDriveIsMountedUnchanged) {
    ASSERT_TRUE(filesystem_init(true, false));
    write_file(fat(), "/mine.txt", "kept");
    filesystem_flush();
    // Taken after the flush, so that the comparison at the end shows only what the second mount
    // changed.
    std::vector<uint8_t> before = whole_drive();
    reattach();
    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(read_file("/mine.txt"), "kept");
    filesystem_flush();
    EXPECT_EQ(whole_drive(), before);
}

TEST_F(DriveCreation, ForcedCreationReplacesAnExistingDrive) {
    ASSERT_TRUE(filesystem_init(true, false));
    write_file(fat(), "/mine.txt", "lost");
    filesystem_flush();
    // The first argument is false here: the second alone is enough to replace a drive that is
    // already valid.
    ASSERT_TRUE(filesystem_init(false, true));
    EXPECT_EQ(list("/"), kFreshRoot);
}

TEST_F(DriveCreation, GarbageIsRecreatedOnlyWhenAllowed) {
    uint32_t blocks = supervisor_flash_get_block_count();
    std::vector<uint8_t> garbage = flash_test::pattern(7, blocks * flash_test::BLOCK);
    ASSERT_EQ(supervisor_flash_write_blocks(garbage.data(), 0, blocks), 0u);
    supervisor_flash_release_cache();

    EXPECT_FALSE(filesystem_init(false, false));
    filesystem_flush();
    // The refusal must leave the contents byte for byte, even after a flush, so that a damaged
    // drive is not lost without permission.
    EXPECT_EQ(whole_drive(), garbage);

    ASSERT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(label_of(fat()), "FERRULE");
    EXPECT_EQ(list("/"), kFreshRoot);
}

TEST_F(DriveCreation, AbsentFlashGivesNoDrive) {
    // SetUp() has already attached a working drive, so it is closed before the board is configured
    // with a path whose directory does not exist.
    supervisor_flash_deinit();
    sim::BoardFlashConfig unusable = flash_test::small_drive("/nonexistent-dir/drive.img", DRIVE_PAGES);
    sim::board_flash_configure(unusable);
    flash_test::LogCapture log;
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_FALSE(filesystem_init(true, true));
    EXPECT_EQ(filesystem_ferrule(), nullptr);
}

}  // namespace
