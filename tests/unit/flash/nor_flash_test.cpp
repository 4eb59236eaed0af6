// The NOR model's rules, its drive file and its faults, and the flash driver
// and flash-map calls the board offers over it.
#include <sys/stat.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

#include "tests/unit/flash/flash_fixture.h"

namespace {

using namespace flash_test;

// Pins down the NOR flash model that the other drive tests run on, then the Zephyr flash driver
// and flash-map calls layered over it. NorFlashTest works on a NorFlash directly, with a temporary
// drive file that outlives close and open, so persistence and power cuts are tested by reopening
// it. The model reports misuse in two ways, as an error result and as an entry in violations(),
// and the tests check both. The BoardFlash tests go through the global board flash instead, which
// has to be configured before an area is opened.
class NorFlashTest : public ::testing::Test {
protected:
    // Declared before nor, so nor is destroyed first and the file is removed afterwards.
    TempDrive drive;
    sim::NorFlash nor;

    void open(uint32_t pages = 4, uint8_t erase_value = 0xFF) {
        std::string error;
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(nor.open(drive.path(), {pages * PAGE, PAGE, erase_value}, &error)) << error;
    }

    std::vector<uint8_t> read(uint32_t offset, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        EXPECT_EQ(nor.read(offset, bytes.data(), length), 0);
        return bytes;
    }
};

TEST_F(NorFlashTest, FreshDriveIsErasedAndSparse) {
    std::string error;
    // Opened directly because this test needs the full partition size, not the few pages the
    // helper gives.
    ASSERT_TRUE(nor.open(drive.path(), {SIM_DRIVE_PARTITION_SIZE, PAGE, 0xFF}, &error)) << error;
    // Holes in a sparse file read as zeros, yet the untouched last page has to come back as 0xFF.
    EXPECT_EQ(read(SIM_DRIVE_PARTITION_SIZE - PAGE, PAGE), std::vector<uint8_t>(PAGE, 0xFF));
    struct stat st;
    ASSERT_EQ(stat(drive.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (off_t)SIM_DRIVE_PARTITION_SIZE);
    // st_blocks counts units of 512 bytes, so this compares the space really allocated with 1 MiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);  // a fresh 58 MB drive takes no room
}

TEST_F(NorFlashTest, ProgrammingOnlyClearsBits) {
    open();
    const uint8_t first[] = {0xF0, 0x0F, 0xFF};
    ASSERT_EQ(nor.write(10, first, 3), 0);
    // 0xF0 to 0xE0 and 0xFF to 0x7F each clear one bit, and 0x0F is repeated unchanged; no erase
    // is needed for any of them.
    const uint8_t fewer_bits[] = {0xE0, 0x0F, 0x7F};
    EXPECT_EQ(nor.write(10, fewer_bits, 3), 0);
    EXPECT_TRUE(nor.violations().empty());

    // Offset 11 holds 0x0F, and 0x1F would set bit 4 again. That offset is the 0xb looked for in
    // the message.
    const uint8_t sets_a_bit[] = {0xE0, 0x1F};
    EXPECT_EQ(nor.write(10, sets_a_bit, 2), sim::NOR_EINVAL);
    EXPECT_EQ(read(10, 3), (std::vector<uint8_t>{0xE0, 0x0F, 0x7F}));
    ASSERT_EQ(nor.violations().size(), 1u);
    EXPECT_NE(nor.violations()[0].find("0xb"), std::string::npos);  // names the offending byte
}

TEST_F(NorFlashTest, EraseTakesWholePagesOnly) {
    open();
    struct Case {
        uint32_t offset, length;
        bool accepted;
    } cases[] = {
        {0, PAGE, true},          {PAGE, 2 * PAGE, true},  {0, 4 * PAGE, true},
        {512, PAGE, false},       {0, PAGE / 2, false},    {3 * PAGE, 2 * PAGE, false},
        {PAGE, PAGE + 1, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> zeros(4 * PAGE, 0);
        nor.erase(0, 4 * PAGE);
        ASSERT_EQ(nor.write(0, zeros.data(), zeros.size()), 0);
        // The drive is now zero throughout, so erased bytes stand out as 0xFF, and clearing the
        // list leaves just this case's own violation to be counted. The refused cases are a start
        // off the page grid, two lengths that are not whole pages, and a range that runs past the
        // fourth page.
        nor.clear_violations();
        int result = nor.erase(c.offset, c.length);
        SCOPED_TRACE(testing::Message() << "erase " << c.offset << " + " << c.length);
        if (c.accepted) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(read(c.offset, c.length), std::vector<uint8_t>(c.length, 0xFF));
            EXPECT_TRUE(nor.violations().empty());
        } else {
            EXPECT_EQ(result, sim::NOR_EINVAL);
            // A refused erase must leave every page alone, including the ones it could have erased
            // legally.
            EXPECT_EQ(read(0, 4 * PAGE), zeros);
            EXPECT_EQ(nor.violations().size(), 1u);
        }
    }
}

TEST_F(NorFlashTest, ContentSurvivesReopeningForEitherEraseValue) {
    for (uint8_t erase_value : {0xFF, 0x00}) {
        SCOPED_TRACE(int(erase_value));
        // Each round starts without a file, so the read after open shows what a new drive holds
        // for this erase value.
        std::remove(drive.path().c_str());
        open(4, erase_value);
        EXPECT_EQ(read(PAGE, 4), std::vector<uint8_t>(4, erase_value));
        std::vector<uint8_t> data = pattern(erase_value);
        if (erase_value == 0x00) {
            for (auto &b : data) b = 0x5A;  // programming sets bits on such parts
        }
        // The 512 bytes start 100 bytes into page 1, so neither programming nor reading back
        // depends on block alignment.
        ASSERT_EQ(nor.write(PAGE + 100, data.data(), data.size()), 0);
        nor.close();
        open(4, erase_value);
        EXPECT_EQ(read(PAGE + 100, data.size()), data);
        // Erasing after a reopen, then reopening once more, shows that erases reach the file just
        // as writes do.
        ASSERT_EQ(nor.erase(PAGE, PAGE), 0);
        nor.close();
        open(4, erase_value);
        EXPECT_EQ(read(PAGE, PAGE), std::vector<uint8_t>(PAGE, erase_value));
    }
}

TEST_F(NorFlashTest, RangesPastTheEndAreRefused) {
    open(2);
    uint8_t byte = 0;
    EXPECT_EQ(nor.read(2 * PAGE, &byte, 1), sim::NOR_EINVAL);
    // Starts on the last valid byte and ends one past it, so a check of the start offset alone
    // would let it through.
    EXPECT_EQ(nor.write(2 * PAGE - 1, "ab", 2), sim::NOR_EINVAL);
    EXPECT_EQ(nor.erase(2 * PAGE, PAGE), sim::NOR_EINVAL);
    EXPECT_EQ(nor.violations().size(), 3u);
}

TEST_F(NorFlashTest, InjectedFailureHitsTheNthOperationOfItsKind) {
    open();
    // Counting begins at this call: the first write passes, the second fails once, and the third
    // works again.
    nor.fail_nth(sim::NorOp::write, 2, sim::NOR_EIO);
    const uint8_t zero = 0;
    EXPECT_EQ(nor.write(0, &zero, 1), 0);
    EXPECT_EQ(nor.erase(PAGE, PAGE), 0);  // other kinds do not count
    EXPECT_EQ(nor.write(1, &zero, 1), sim::NOR_EIO);
    EXPECT_EQ(nor.write(2, &zero, 1), 0);
    // The failed write left byte 1 erased. This read comes before the read fault is armed, so it
    // does not use it up.
    EXPECT_EQ(read(0, 3), (std::vector<uint8_t>{0, 0xFF, 0}));

    nor.fail_nth(sim::NorOp::read, 1);
    uint8_t byte;
    EXPECT_EQ(nor.read(0, &byte, 1), sim::NOR_EIO);
    EXPECT_EQ(nor.read(0, &byte, 1), 0);
    // The failed write is counted as well.
    EXPECT_EQ(nor.count(sim::NorOp::write), 3u);
}

TEST_F(NorFlashTest, PowerCutFreezesTheDriveMidOperation) {
    open();
    std::vector<uint8_t> zeros(PAGE, 0);
    ASSERT_EQ(nor.write(0, zeros.data(), PAGE), 0);
    // One more operation completes, the next stops after 100 bytes, and later ones are dropped.
    // They all still return 0, so the code under test cannot notice the cut.
    nor.cut_power_after(1, 100);
    ASSERT_EQ(nor.write(PAGE, zeros.data(), PAGE), 0);  // applied
    ASSERT_EQ(nor.erase(0, PAGE), 0);                   // torn: 100 bytes erased
    EXPECT_TRUE(nor.power_is_cut());
    ASSERT_EQ(nor.write(2 * PAGE, zeros.data(), PAGE), 0);  // dropped
    ASSERT_EQ(nor.erase(PAGE, PAGE), 0);                    // dropped

    nor.close();
    open();
    std::vector<uint8_t> page0 = read(0, PAGE);
    EXPECT_EQ(std::vector<uint8_t>(page0.begin(), page0.begin() + 100), std::vector<uint8_t>(100, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(page0.begin() + 100, page0.end()), std::vector<uint8_t>(PAGE - 100, 0));
    // Page 1 holds the zeros of the completed write, which also proves that the later erase was
    // dropped.
    EXPECT_EQ(read(PAGE, PAGE), zeros);
    EXPECT_EQ(read(2 * PAGE, PAGE), std::vector<uint8_t>(PAGE, 0xFF));
    EXPECT_TRUE(nor.violations().empty());
}

TEST(BoardFlash, PartitionThreeOnTheExternalFlash) {
    TempDrive drive;
    sim::board_flash_configure(small_drive(drive.path(), 4));
    const struct flash_area *fa = nullptr;
    EXPECT_EQ(flash_area_open(7, &fa), sim::NOR_ENOENT);
    ASSERT_EQ(flash_area_open(FIXED_PARTITION_ID(ferrule_partition), &fa), 0);
    EXPECT_EQ(fa->fa_id, 3);
    EXPECT_EQ(fa->fa_off, 0x620000);
    EXPECT_EQ(fa->fa_size, 4 * PAGE);
    const struct device *dev = flash_area_get_device(fa);
    EXPECT_TRUE(device_is_ready(dev));
    EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
    EXPECT_EQ(flash_area_erased_val(fa), 0xFF);

    struct flash_pages_info info;
    // The driver takes device offsets, so the partition's start is added. The 7 extra bytes are
    // rounded down to the page start, and the index counts from the start of the device: 0x621000
    // / 4096 = 1569.
    ASSERT_EQ(flash_get_page_info_by_offs(dev, fa->fa_off + PAGE + 7, &info), 0);
    EXPECT_EQ(info.start_offset, fa->fa_off + (off_t)PAGE);
    EXPECT_EQ(info.size, PAGE);
    EXPECT_EQ(info.index, (0x620000 + PAGE) / PAGE);
    EXPECT_EQ(flash_get_page_count(dev), SIM_NOR_DEVICE_SIZE / PAGE);

    // Area offsets are relative to the partition, and stay inside it.
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(flash_area_write(fa, PAGE, data, 3), 0);
    uint8_t back[3];
    // Offset PAGE in the area is 0x621000 on the device, so reading through the driver confirms
    // the translation.
    ASSERT_EQ(flash_read(dev, 0x620000 + PAGE, back, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(data, data + 3));
    EXPECT_EQ(flash_area_read(fa, 4 * PAGE - 1, back, 2), sim::NOR_EINVAL);
    EXPECT_EQ(flash_area_erase(fa, 4 * PAGE, PAGE), sim::NOR_EINVAL);
    EXPECT_EQ(flash_read(dev, 0, back, 1), sim::NOR_EINVAL);  // the firmware image is not modelled
    ASSERT_EQ(flash_area_erase(fa, PAGE, PAGE), 0);
    ASSERT_EQ(flash_area_read(fa, PAGE, back, 3), 0);
    EXPECT_EQ(back[0], 0xFF);
    flash_area_close(fa);
    // The out-of-range calls above returned errors but left no entry here, unlike those made on a
    // NorFlash directly.
    EXPECT_TRUE(sim::board_flash().violations().empty());
}

TEST(BoardFlash, UnopenableDriveLeavesTheDeviceNotReady) {
    sim::BoardFlashConfig config;
    config.path = "/nonexistent-dir/drive.img";
    sim::board_flash_configure(config);
    const struct flash_area *fa = nullptr;
    // Opening the area succeeds even though the drive file cannot be created; the failure shows
    // only in device_is_ready.
    ASSERT_EQ(flash_area_open(3, &fa), 0);
    EXPECT_FALSE(device_is_ready(flash_area_get_device(fa)));
}

}  // namespace
