// The drive's block device: its geometry, the page cache in RAM or in the
// scratch page, flushing, failures of the flash, and what a power cut during
// a flush can cost.
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "supervisor/flash.h"
#include "tests/unit/flash/flash_fixture.h"

namespace {

using namespace flash_test;

class BlockDevice : public ::testing::Test {
protected:
    TempDrive drive;
    uint32_t pages = 8;

    void SetUp() override { start(); }

    void TearDown() override {
        supervisor_flash_deinit();
        EXPECT_TRUE(nor().violations().empty());
    }

    void start() {
        sim::board_flash_configure(small_drive(drive.path(), pages));
        supervisor_flash_init();
    }

    // Closes the device and reopens the drive file, as a reboot would.
    void reboot() {
        supervisor_flash_deinit();
        EXPECT_TRUE(nor().violations().empty());
        start();
    }

    sim::NorFlash &nor() { return sim::board_flash(); }

    uint32_t write(uint32_t block, const std::vector<uint8_t> &data) {
        return supervisor_flash_write_blocks(data.data(), block, data.size() / BLOCK);
    }

    std::vector<uint8_t> read(uint32_t block, uint32_t count = 1) {
        std::vector<uint8_t> data(count * BLOCK);
        EXPECT_EQ(supervisor_flash_read_blocks(data.data(), block, count), 0u) << "block " << block;
        return data;
    }

    // What the flash itself holds for a block, bypassing the cache.
    std::vector<uint8_t> in_flash(uint32_t block) {
        std::vector<uint8_t> data(BLOCK);
        EXPECT_EQ(nor().read(block * BLOCK, data.data(), BLOCK), 0);
        return data;
    }

    // Gives every block of the drive content, so rewrites need the cache.
    void fill(uint32_t seed) {
        for (uint32_t b = 0; b < supervisor_flash_get_block_count(); b++) {
            ASSERT_EQ(write(b, pattern(seed + b)), 0u);
        }
        supervisor_flash_release_cache();
    }
};

const std::vector<uint8_t> ERASED(BLOCK, 0xFF);

// The patterns of `seeds`, one block each, end to end.
std::vector<uint8_t> patterns(std::initializer_list<uint32_t> seeds) {
    std::vector<uint8_t> all;
    for (uint32_t seed : seeds) {
        std::vector<uint8_t> one = pattern(seed);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

TEST_F(BlockDevice, GeometryLeavesTheLastTwoPagesForJournalAndScratch) {
    EXPECT_EQ(supervisor_flash_get_block_size(), 512u);
    EXPECT_EQ(supervisor_flash_get_block_count(), (pages - 2) * BLOCKS_PER_PAGE);
    supervisor_flash_deinit();

    // The board's partition: 0x39E0000 bytes less two 4 KB pages.
    sim::BoardFlashConfig real;
    real.path = drive.path();
    sim::board_flash_configure(real);
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_count(), (0x39E0000u - 2 * 4096) / 512);
    EXPECT_EQ(supervisor_flash_get_block_count(), 118512u);
    supervisor_flash_deinit();

    // A partition of one page has no room for the journal at all.
    std::remove(drive.path().c_str());
    pages = 1;
    start();
    EXPECT_EQ(supervisor_flash_get_block_count(), 0u);
    std::vector<uint8_t> data(BLOCK);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), 0, 1), 1u);
}

TEST_F(BlockDevice, WritesToErasedBlocksGoStraightToFlash) {
    ASSERT_EQ(write(3, pattern(3)), 0u);
    ASSERT_EQ(write(9, pattern(9)), 0u);
    EXPECT_EQ(in_flash(3), pattern(3));
    EXPECT_EQ(in_flash(9), pattern(9));
    EXPECT_EQ(nor().count(sim::NorOp::erase), 0u);
    EXPECT_EQ(read(2), ERASED);
}

TEST_F(BlockDevice, RewritesAreCachedUntilTheFlush) {
    fill(100);
    uint32_t erases = nor().count(sim::NorOp::erase);
    // Each page written back costs two erases: the scratch page for its
    // copy, then the page itself.
    // Two blocks of one page, one of the next page, in one request.
    ASSERT_EQ(write(6, patterns({1, 2, 3})), 0u);  // blocks 6, 7 | 8
    // Moving to the second page wrote the first back; the second waits.
    EXPECT_EQ(nor().count(sim::NorOp::erase), erases + 2);
    EXPECT_EQ(in_flash(7), pattern(2));
    EXPECT_EQ(in_flash(8), pattern(108));
    ASSERT_EQ(write(7, pattern(4)), 0u);  // the first page again
    EXPECT_EQ(nor().count(sim::NorOp::erase), erases + 4);
    EXPECT_EQ(in_flash(8), pattern(3));
    EXPECT_EQ(read(6, 3), patterns({1, 4, 3}));

    // One more write into the current page costs nothing until the flush.
    ASSERT_EQ(write(5, pattern(6)), 0u);
    EXPECT_EQ(nor().count(sim::NorOp::erase), erases + 4);
    EXPECT_EQ(in_flash(5), pattern(105));
    EXPECT_EQ(in_flash(7), pattern(2));
    port_internal_flash_flush();
    EXPECT_EQ(nor().count(sim::NorOp::erase), erases + 6);
    EXPECT_EQ(in_flash(5), pattern(6));
    EXPECT_EQ(in_flash(7), pattern(4));
    EXPECT_EQ(in_flash(4), pattern(104));  // untouched blocks of the page survive

    // A flush with nothing new erases nothing.
    port_internal_flash_flush();
    supervisor_flash_release_cache();
    EXPECT_EQ(nor().count(sim::NorOp::erase), erases + 6);
    reboot();
    EXPECT_EQ(read(5), pattern(6));
    EXPECT_EQ(read(8), pattern(3));
}

TEST_F(BlockDevice, BlocksPastTheEndFail) {
    LogCapture log;
    uint32_t count = supervisor_flash_get_block_count();
    std::vector<uint8_t> data(2 * BLOCK, 0);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), count, 1), 1u);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), count - 1, 2), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), count, 1), 1u);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), 0xFFFFFFFFu, 2), 1u);
    EXPECT_EQ(log.text(), "error reading block 0048\nerror reading block 0048\n"
                          "error writing block 0048\nerror reading block -001\n");
    EXPECT_EQ(in_flash(count), ERASED) << "the journal page is not part of the drive";
}

TEST_F(BlockDevice, AbsentDeviceFailsEverything) {
    supervisor_flash_deinit();
    LogCapture log;
    sim::BoardFlashConfig config;
    config.path = "/nonexistent-dir/drive.img";
    sim::board_flash_configure(config);
    supervisor_flash_init();
    EXPECT_EQ(log.text(), "no flash found for filesystem\n");
    EXPECT_EQ(supervisor_flash_get_block_count(), 0u);
    std::vector<uint8_t> data(BLOCK);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), 0, 1), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), 0, 1), 1u);
    port_internal_flash_flush();
    supervisor_flash_release_cache();
}

TEST_F(BlockDevice, InitTwiceKeepsTheCache) {
    fill(0);
    ASSERT_EQ(write(1, pattern(77)), 0u);
    supervisor_flash_init();
    EXPECT_EQ(read(1), pattern(77));
    supervisor_flash_release_cache();
    EXPECT_EQ(in_flash(1), pattern(77));
}

// A flush the flash fails keeps the page dirty in RAM; the next flush
// writes it back.  Failures come before the journal names the page (the
// scratch copy) or after it (the page itself).
TEST_F(BlockDevice, FailedFlushIsRetried) {
    struct Case {
        sim::NorOp op;
        uint32_t nth;
        const char *logged;
    } cases[] = {
        {sim::NorOp::read, 1, "flash read failed: -5\n  address 1000 length 512\n"},
        {sim::NorOp::erase, 1, "Erase of 28672 failed: -5\n"},
        {sim::NorOp::erase, 2, "Erase of 4096 failed: -5\n"},
        {sim::NorOp::write, 1, "flash write failed: -5\n"},
        {sim::NorOp::write, 9, "flash write failed: -5\n"},
        {sim::NorOp::write, 10, "flash write failed: -5\n"},
    };
    uint32_t seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.logged << " at " << c.nth);
        seed += 100;
        fill(seed);
        ASSERT_EQ(write(9, pattern(50 + seed)), 0u);
        LogCapture log;
        sim::board_flash().fail_nth(c.op, c.nth);
        supervisor_flash_release_cache();
        EXPECT_EQ(log.text(), c.logged);
        EXPECT_EQ(read(9), pattern(50 + seed));
        supervisor_flash_release_cache();
        EXPECT_EQ(in_flash(9), pattern(50 + seed));
        EXPECT_EQ(in_flash(8), pattern(seed + 8));
    }
}

TEST_F(BlockDevice, FailedWriteToAnErasedBlockIsReported) {
    LogCapture log;
    nor().fail_nth(sim::NorOp::write, 1);
    EXPECT_EQ(write(2, pattern(2)), 1u);
    EXPECT_EQ(log.text(), "flash write failed: -5\n");
}

// Without room in the port heap the page is staged in the scratch page.
class ScratchStaging : public BlockDevice, public ::testing::WithParamInterface<size_t> {};

TEST_P(ScratchStaging, RewritesGoThroughTheScratchPage) {
    fill(0);
    uint32_t scratch_block = supervisor_flash_get_block_count() + BLOCKS_PER_PAGE;  // past the journal page
    std::string logged;
    {
        StarvedPortHeap starved(GetParam());
        LogCapture log;
        ASSERT_EQ(write(10, pattern(1)), 0u);
        EXPECT_EQ(in_flash(scratch_block + 2), pattern(1));
        EXPECT_EQ(read(10), pattern(1));
        EXPECT_EQ(read(11), pattern(11));
        ASSERT_EQ(write(10, pattern(2)), 0u);  // its scratch slot is used: restaged
        ASSERT_EQ(write(11, pattern(3)), 0u);
        EXPECT_EQ(read(10, 2), patterns({2, 3}));
        ASSERT_EQ(write(20, pattern(4)), 0u);  // another page
        EXPECT_EQ(in_flash(10), pattern(2));
        EXPECT_EQ(in_flash(11), pattern(3));
        supervisor_flash_release_cache();
        logged = log.text();
    }
    EXPECT_EQ(in_flash(20), pattern(4));
    EXPECT_EQ(in_flash(16), pattern(16));
    const char *expected = GetParam() == 0 ? "Unable to allocate ram cache table\n" : "Unable to allocate ram cache pages\n";
    EXPECT_NE(logged.find(expected), std::string::npos) << logged;
    // With memory back the RAM cache returns.
    uint32_t writes = nor().count(sim::NorOp::write);
    ASSERT_EQ(write(10, pattern(5)), 0u);
    EXPECT_EQ(nor().count(sim::NorOp::write), writes);
    reboot();
    EXPECT_EQ(read(10), pattern(5));
    EXPECT_EQ(read(11), pattern(3));
}

// 0: not even the table fits; 64: the table fits, its buffers do not.
INSTANTIATE_TEST_SUITE_P(Starved, ScratchStaging, ::testing::Values(size_t(0), size_t(64)));

// Random writes of random runs against a model of the drive, flushing and
// rebooting at random points, in RAM and in scratch staging.
class RandomWrites : public BlockDevice, public ::testing::WithParamInterface<bool> {};

TEST_P(RandomWrites, MatchTheModel) {
    std::mt19937 random(1234);
    uint32_t count = supervisor_flash_get_block_count();
    std::map<uint32_t, std::vector<uint8_t>> model;
    auto check_all = [&] {
        for (uint32_t b = 0; b < count; b++) {
            auto it = model.find(b);
            ASSERT_EQ(read(b), it == model.end() ? ERASED : it->second) << "block " << b;
        }
    };
    LogCapture log;
    StarvedPortHeap *starved = GetParam() ? new StarvedPortHeap : nullptr;
    for (int step = 0; step < 600; step++) {
        uint32_t block = random() % count;
        uint32_t run = 1 + random() % 3;
        if (block + run > count) run = count - block;
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < run; i++) {
            std::vector<uint8_t> one = random() % 8 == 0 ? ERASED : pattern(random());
            model[block + i] = one;
            data.insert(data.end(), one.begin(), one.end());
        }
        ASSERT_EQ(write(block, data), 0u);
        switch (random() % 40) {
            case 0: port_internal_flash_flush(); break;
            case 1: supervisor_flash_release_cache(); break;
            case 2: check_all(); break;
            default: break;
        }
    }
    check_all();
    EXPECT_EQ(log.text().find("Unable to allocate") != std::string::npos, GetParam());
    delete starved;
    reboot();
    check_all();
}

INSTANTIATE_TEST_SUITE_P(Staging, RandomWrites, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Scratch" : "Ram"; });

// The USB thread and the interpreter thread use the device at once, on
// interleaved blocks of the same pages.
TEST_F(BlockDevice, TwoThreadsShareTheDevice) {
    fill(0);
    uint32_t count = supervisor_flash_get_block_count();
    std::atomic<int> mismatches{0};
    auto worker = [&](uint32_t parity) {
        for (uint32_t round = 1; round <= 20; round++) {
            for (uint32_t b = parity; b < count; b += 2) {
                std::vector<uint8_t> data = pattern(round * 1000 + b), back(BLOCK);
                if (write(b, data) != 0 || supervisor_flash_read_blocks(back.data(), b, 1) != 0 || back != data) {
                    mismatches++;
                }
            }
            if (parity == 0) port_internal_flash_flush();
            else supervisor_flash_release_cache();
        }
    };
    std::thread usb(worker, 1);
    worker(0);
    usb.join();
    EXPECT_EQ(mismatches, 0);
    reboot();
    for (uint32_t b = 0; b < count; b++) {
        EXPECT_EQ(read(b), pattern(20 * 1000 + b)) << "block " << b;
    }
}

// A power cut at any point of a flush leaves every block with its old or its
// new content, the page being rewritten at the cut included: the start-up
// after it finishes that page from the scratch copy.
TEST_F(BlockDevice, PowerCutDuringFlushLeavesOldOrNewContent) {
    uint32_t count = supervisor_flash_get_block_count();
    // A torn change of 2 bytes leaves a journal record or its done word in
    // part; one of 300 tears blocks.
    for (uint32_t cut = 0; cut < 28; cut++) {
        uint32_t cut_after = cut / 2 * 3, torn = cut % 2 ? 2 : 300;
        SCOPED_TRACE(testing::Message() << "cut after " << cut_after << " changes, torn at " << torn);
        fill(0);
        // New content for some blocks of every page, flushed page by page.
        nor().cut_power_after(cut_after, torn);
        for (uint32_t b = 1; b < count; b += 3) {
            ASSERT_EQ(write(b, pattern(1000 + b)), 0u);
        }
        supervisor_flash_release_cache();
        nor().reset_faults();
        reboot();
        std::map<uint32_t, int> damaged_per_page;
        for (uint32_t b = 0; b < count; b++) {
            std::vector<uint8_t> now = read(b);
            bool is_new = b % 3 == 1 && now == pattern(1000 + b);
            if (now != pattern(b) && !is_new) damaged_per_page[b / BLOCKS_PER_PAGE]++;
        }
        EXPECT_TRUE(damaged_per_page.empty()) << damaged_per_page.size() << " pages damaged";
        std::remove(drive.path().c_str());
        reboot();
    }
}

}  // namespace
