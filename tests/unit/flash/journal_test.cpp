// The page-rewrite journal on its own, over a flash held in memory: which
// journal states name a page to finish, and how a rewrite goes through it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "supervisor/shared/flash_journal.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t PAGES = 8;  // six for data, then the journal and the scratch page
constexpr uint32_t JOURNAL = 6 * PAGE;
constexpr uint32_t SCRATCH = 7 * PAGE;
constexpr uint32_t ERASED = 0xFFFFFFFF;
constexpr uint32_t DONE = 0;

struct MemoryFlash {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(PAGES * PAGE, 0xFF);
    uint32_t erases = 0;
};

int memory_read(void *context, uint32_t address, uint8_t *dest, uint32_t length) {
    auto *flash = static_cast<MemoryFlash *>(context);
    std::memcpy(dest, flash->bytes.data() + address, length);
    return 0;
}

int memory_write(void *context, uint32_t address, const uint8_t *src, uint32_t length) {
    auto *flash = static_cast<MemoryFlash *>(context);
    for (uint32_t i = 0; i < length; i++) flash->bytes[address + i] &= src[i];  // NOR: bits only clear
    return 0;
}

int memory_erase(void *context, uint32_t page) {
    auto *flash = static_cast<MemoryFlash *>(context);
    std::memset(flash->bytes.data() + page, 0xFF, PAGE);
    flash->erases++;
    return 0;
}

const flash_journal_ops_t kOps = {memory_read, memory_write, memory_erase};

class Journal : public ::testing::Test {
protected:
    MemoryFlash flash;
    flash_journal_t journal;

    void SetUp() override { flash_journal_init(&journal, &kOps, &flash, PAGES * PAGE, PAGE, 0xFF); }

    void put_record(uint32_t slot, uint32_t page, uint32_t inverse, uint32_t done) {
        uint32_t record[4] = {page, inverse, done, ERASED};
        std::memcpy(flash.bytes.data() + JOURNAL + slot * sizeof record, record, sizeof record);
    }

    void fill(uint32_t page, uint8_t value) { std::memset(flash.bytes.data() + page, value, PAGE); }
};

TEST_F(Journal, LiesOverTheLastTwoPages) {
    EXPECT_EQ(journal.journal_page, JOURNAL);
    EXPECT_EQ(journal.scratch_page, SCRATCH);
}

// Only the last record counts, and only when it is whole, names a data page
// and is not done.
TEST_F(Journal, OnlyAWholeOpenLastRecordNamesAPage) {
    struct Case {
        const char *what;
        uint32_t page, inverse, done;
        uint32_t expected;
    } cases[] = {
        {"open", 2 * PAGE, ~(2 * PAGE), ERASED, 2 * PAGE},
        {"open, page 0", 0, ~0u, ERASED, 0},
        {"done", 2 * PAGE, ~(2 * PAGE), DONE, FLASH_JOURNAL_NO_PAGE},
        {"torn: complement short", 2 * PAGE, ERASED, ERASED, FLASH_JOURNAL_NO_PAGE},
        {"off the page grid", 2 * PAGE + 512, ~(2 * PAGE + 512), ERASED, FLASH_JOURNAL_NO_PAGE},
        {"the journal page", JOURNAL, ~JOURNAL, ERASED, FLASH_JOURNAL_NO_PAGE},
        {"the scratch page", SCRATCH, ~SCRATCH, ERASED, FLASH_JOURNAL_NO_PAGE},
    };
    for (const Case &c : cases) {
        SetUp();
        fill(JOURNAL, 0xFF);
        put_record(0, 4 * PAGE, ~(4 * PAGE), DONE);
        put_record(1, c.page, c.inverse, c.done);
        EXPECT_EQ(flash_journal_recover(&journal), c.expected) << c.what;
        EXPECT_EQ(journal.open, c.expected != FLASH_JOURNAL_NO_PAGE) << c.what;
        EXPECT_EQ(journal.next_slot, 2u) << c.what;
    }
}

// A torn erase of a full journal page can leave records after an erased
// slot: they are older and done, and the scan stops before them.
TEST_F(Journal, RecordsEndAtTheFirstErasedSlot) {
    put_record(0, PAGE, ~PAGE, DONE);
    put_record(2, 3 * PAGE, ~(3 * PAGE), ERASED);
    EXPECT_EQ(flash_journal_recover(&journal), FLASH_JOURNAL_NO_PAGE);
    EXPECT_EQ(journal.next_slot, 1u);
}

TEST_F(Journal, FinishingCopiesTheScratchPageAndClosesTheRecord) {
    fill(3 * PAGE, 0x11);  // the old content, cut short
    fill(SCRATCH, 0x22);
    std::memset(flash.bytes.data() + SCRATCH + 512, 0xFF, 512);  // a block that is erased in the new content
    put_record(0, 3 * PAGE, ~(3 * PAGE), ERASED);
    ASSERT_EQ(flash_journal_recover(&journal), 3 * PAGE);
    ASSERT_TRUE(flash_journal_copy_scratch_to(&journal, 3 * PAGE));
    EXPECT_TRUE(std::equal(flash.bytes.begin() + 3 * PAGE, flash.bytes.begin() + 4 * PAGE,
                           flash.bytes.begin() + SCRATCH));
    EXPECT_FALSE(journal.open);
    EXPECT_EQ(flash_journal_recover(&journal), FLASH_JOURNAL_NO_PAGE) << "the record is done now";
}

TEST_F(Journal, AFullJournalStartsAgainAtItsFirstSlot) {
    uint32_t slots = PAGE / 16;
    for (uint32_t slot = 0; slot < slots; slot++) put_record(slot, PAGE, ~PAGE, DONE);
    ASSERT_EQ(flash_journal_recover(&journal), FLASH_JOURNAL_NO_PAGE);
    ASSERT_EQ(journal.next_slot, slots);
    ASSERT_TRUE(flash_journal_begin(&journal, 2 * PAGE));
    EXPECT_EQ(flash.erases, 1u);
    EXPECT_EQ(flash_journal_recover(&journal), 2 * PAGE);
    EXPECT_EQ(journal.next_slot, 1u);
    ASSERT_TRUE(flash_journal_end(&journal));
    EXPECT_EQ(flash_journal_recover(&journal), FLASH_JOURNAL_NO_PAGE);
}

}  // namespace
