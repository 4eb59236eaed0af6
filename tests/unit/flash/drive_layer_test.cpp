// The drive as the file system sees it: the partition table in block 0,
// the shifted numbering, the control requests, and the periodic flush.
#include "supervisor/flash.h"
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/flash.h"
#include "tests/unit/flash/flash_fixture.h"
#include "tests/unit/flash/tick_double.h"

namespace {

using namespace flash_test;

// Checks the drive's numbering, where block 0 is a generated partition table and block n + 1 is
// block n of the flash layer, and the write cache beneath it. DriveLayer sets up a small simulated
// drive for each test; data goes in through the block calls, and in_flash looks past the cache at
// what has really been programmed. Several tests rest on one pattern: a first write into an erased
// block reaches the flash at once, while a rewrite stays cached until a sync, a filesystem flush
// or the periodic flush. Time is simulated by calling filesystem_tick.
uint32_t le32(const uint8_t *p) {
    // The top byte is made unsigned before the shift, because a promoted int cannot hold 0x80 or
    // more shifted left by 24.
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

TEST(Mbr, OnePartitionOfTheWholeDrive) {
    for (uint32_t count : {118520u, 56u, 0u}) {
        SCOPED_TRACE(count);
        uint8_t mbr[BLOCK];
        // With 0xA5 everywhere beforehand, the zeros expected below must have been written by
        // flash_build_mbr.
        memset(mbr, 0xA5, sizeof mbr);
        flash_build_mbr(mbr, count);
        uint8_t chs = count ? 0xFF : 0x00;
        // The partition starts at block 1, just after the table, and its length is stored low byte
        // first: 118520 is 0x1CEF8, giving F8 CE 01 00. The last byte can be a constant 0 since
        // the counts tried are below 2^24.
        const uint8_t entry[16] = {0x00, chs, chs, chs, 0x06, chs, chs, chs, 1, 0, 0, 0,
                                   (uint8_t)count, (uint8_t)(count >> 8), (uint8_t)(count >> 16), 0};
        EXPECT_EQ(std::vector<uint8_t>(mbr, mbr + 446), std::vector<uint8_t>(446, 0));
        EXPECT_EQ(std::vector<uint8_t>(mbr + 446, mbr + 462), std::vector<uint8_t>(entry, entry + 16));
        EXPECT_EQ(std::vector<uint8_t>(mbr + 462, mbr + 510), std::vector<uint8_t>(48, 0));
        EXPECT_EQ(le32(mbr + 458), count);
        EXPECT_EQ(mbr[510], 0x55);
        EXPECT_EQ(mbr[511], 0xAA);
    }
}

class DriveLayer : public ::testing::Test {
protected:
    TempDrive drive;

    void SetUp() override {
        sim::board_flash_configure(small_drive(drive.path(), 8));
        supervisor_flash_init();
        // The request count runs for the whole program, so tests compare against this baseline and
        // not against 0.
        tick_before = tick_requests();
    }

    void TearDown() override {
        // A test may end with a write still cached and its tick request held; the flush has to
        // come before the balance is checked.
        filesystem_flush();
        EXPECT_EQ(tick_requests(), tick_before);
        supervisor_flash_deinit();
        // Checked last, so that the writes and erases made by the flush and the shutdown are
        // covered too.
        EXPECT_TRUE(sim::board_flash().violations().empty());
    }

    // Takes the flash layer's block number, one less than the drive's. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::vector<uint8_t> in_flash(uint32_t flash_block) {
        std::vector<uint8_t> data(BLOCK);
        EXPECT_EQ(sim::board_flash().read(flash_block * BLOCK, data.data(), BLOCK), 0);
        return data;
    }

    int tick_before = 0;
};

TEST_F(DriveLayer, BlockZeroIsTheTableAndTheRestIsShiftedByOne) {
    ASSERT_EQ(supervisor_flash_write_blocks(pattern(0).data(), 0, 1), 0u);
    std::vector<uint8_t> two(2 * BLOCK);
    ASSERT_EQ(flash_read_blocks(two.data(), 0, 2), 0u);
    // Offset 458 is the partition's block count: 48 blocks are six pages of eight, two pages fewer
    // than the eight configured.
    EXPECT_EQ(le32(&two[458]), 48u);
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + BLOCK, two.end()), pattern(0));

    ASSERT_EQ(flash_write_blocks(pattern(5).data(), 5, 1), 0u);
    EXPECT_EQ(in_flash(4), pattern(5));
    std::vector<uint8_t> one(BLOCK);
    ASSERT_EQ(flash_read_blocks(one.data(), 5, 1), 0u);
    EXPECT_EQ(one, pattern(5));
    // Table plus 48 data blocks makes 48 the last valid number and 49 the first one past the end.
    EXPECT_EQ(flash_read_blocks(one.data(), 49, 1), 1u);
    EXPECT_EQ(flash_read_blocks(one.data(), 48, 1), 0u);
}

TEST_F(DriveLayer, WritesToTheTableAreIgnoredOrRefused) {
    std::vector<uint8_t> two = pattern(1, 2 * BLOCK);
    EXPECT_EQ(flash_write_blocks(two.data(), 0, 1), 0u);
    // The table alone is accepted and dropped, but a range that runs on into data fails as a
    // whole: its second block would have landed in flash block 0, which must still be erased.
    EXPECT_EQ(flash_write_blocks(two.data(), 0, 2), 1u);
    EXPECT_EQ(in_flash(0), std::vector<uint8_t>(BLOCK, 0xFF));
    std::vector<uint8_t> mbr(BLOCK), expected(BLOCK);
    ASSERT_EQ(flash_read_blocks(mbr.data(), 0, 1), 0u);
    flash_build_mbr(expected.data(), 48);
    EXPECT_EQ(mbr, expected);
}

TEST_F(DriveLayer, ControlRequests) {
    struct Case {
        size_t request;
        bool handled;
        int32_t value;
    } cases[] = {
        {BLOCKDEV_IOCTL_INIT, true, 0},         {BLOCKDEV_IOCTL_DEINIT, true, 0},
        {BLOCKDEV_IOCTL_SYNC, true, 0},         {BLOCKDEV_IOCTL_BLOCK_COUNT, true, 49},
        {BLOCKDEV_IOCTL_BLOCK_SIZE, true, 512}, {6, false, -1},
    };
    for (const Case &c : cases) {
        // The preset -1 shows that the unhandled request leaves the value untouched.
        int32_t value = -1;
        EXPECT_EQ(flash_ioctl(c.request, &value), c.handled) << c.request;
        EXPECT_EQ(value, c.value) << c.request;
    }
}

TEST_F(DriveLayer, SyncWritesTheCacheBack) {
    ASSERT_EQ(flash_write_blocks(pattern(1).data(), 1, 1), 0u);
    ASSERT_EQ(flash_write_blocks(pattern(2).data(), 1, 1), 0u);
    // The second write would have to set bits again, so it waits in the cache and the flash still
    // holds the first.
    EXPECT_EQ(in_flash(0), pattern(1));
    int32_t value;
    ASSERT_TRUE(flash_ioctl(BLOCKDEV_IOCTL_SYNC, &value));
    EXPECT_EQ(in_flash(0), pattern(2));
}

// The first write after a flush asks for the tick; the periodic flush,
// requested by the tick about a second later, writes back and lets it go.
TEST_F(DriveLayer, PeriodicFlushFollowsTheFirstWrite) {
    ASSERT_EQ(flash_write_blocks(pattern(1).data(), 1, 1), 0u);
    ASSERT_EQ(flash_write_blocks(pattern(2).data(), 1, 1), 0u);
    ASSERT_EQ(flash_write_blocks(pattern(3).data(), 2, 1), 0u);
    EXPECT_EQ(tick_requests(), tick_before + 1);

    // This gives 998 ticks; the single tick after the early check is the 999th, and that one
    // brings the flush.
    for (int ms = 1; ms < 999; ms++) filesystem_tick();
    filesystem_background();
    EXPECT_EQ(in_flash(0), pattern(1)) << "flushed early";
    filesystem_tick();
    filesystem_background();
    EXPECT_EQ(in_flash(0), pattern(2));
    EXPECT_EQ(in_flash(1), pattern(3));
    EXPECT_EQ(tick_requests(), tick_before);
    filesystem_background();  // one request, one flush
    // A second release of the tick would put the count one below the baseline.
    EXPECT_EQ(tick_requests(), tick_before);

    // The next burst starts a full interval again.
    ASSERT_EQ(flash_write_blocks(pattern(4).data(), 1, 1), 0u);
    EXPECT_EQ(tick_requests(), tick_before + 1);
    for (int ms = 1; ms < 999; ms++) filesystem_tick();
    filesystem_background();
    EXPECT_EQ(in_flash(0), pattern(2));
    filesystem_tick();
    filesystem_background();
    EXPECT_EQ(in_flash(0), pattern(4));
}

TEST_F(DriveLayer, FilesystemFlushReleasesTheCache) {
    ASSERT_EQ(flash_write_blocks(pattern(1).data(), 1, 1), 0u);
    ASSERT_EQ(flash_write_blocks(pattern(2).data(), 1, 1), 0u);
    for (int ms = 0; ms < 500; ms++) filesystem_tick();
    filesystem_flush();
    EXPECT_EQ(in_flash(0), pattern(2));
    EXPECT_EQ(tick_requests(), tick_before);
    {
        // The cache was freed: rewriting the block needs a new one, which a
        // starved heap cannot give.
        StarvedPortHeap starved;
        LogCapture log;
        // Without memory for the cache the write still succeeds, and the flush below still gets
        // the data into flash.
        ASSERT_EQ(flash_write_blocks(pattern(3).data(), 1, 1), 0u);
        EXPECT_EQ(log.text(), "Unable to allocate ram cache table\n");
        filesystem_flush();
        EXPECT_EQ(in_flash(0), pattern(3));
    }
    // The interval restarted: no flush is due 500 ticks into it.
    ASSERT_EQ(flash_write_blocks(pattern(4).data(), 1, 1), 0u);
    for (int ms = 0; ms < 500; ms++) filesystem_tick();
    filesystem_background();
    // The 500 ticks before the first flush and the 500 here make 1000, so a count carried over
    // would have passed the 999 that trigger a flush and written pattern(4).
    EXPECT_EQ(in_flash(0), pattern(3));
}

}  // namespace
