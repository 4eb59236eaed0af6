// The journal that makes a page rewrite of the drive's NOR flash safe
// against a power cut, shared by the firmware's block device and the host
// tool that works on the drive file of a stopped board.
//
// The last page of the partition is the scratch page, the one before it the
// journal page; neither is part of the drive.  A rewrite programs the page's
// new content into the scratch page first, then appends a record naming the
// page to the journal page, then erases and programs the page, and finally
// programs the record's done word.  A power cut anywhere therefore leaves
// every block with its old or its new content, provided whoever opens the
// flash next finishes an open record (flash_journal_recover, then
// flash_journal_copy_scratch_to) before reading or writing the drive.
//
// Records are appended in order; the first erased slot ends them.  A torn
// record (cut while it was programmed) fails its complement check: it was
// written before its page was touched, so it needs nothing.  When every slot
// is used the journal page is erased, which is safe because every record in
// it is done then.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The flash operations the journal needs, on partition offsets: 0 on
// success, anything else on failure.  `erase` erases the one page at `page`.
struct flash_journal_ops_t {
    int (*read)(void *context, uint32_t address, uint8_t *dest, uint32_t length);
    int (*write)(void *context, uint32_t address, const uint8_t *src, uint32_t length);
    int (*erase)(void *context, uint32_t page);
};

struct flash_journal_t {
    const flash_journal_ops_t *ops;
    void *context;
    uint32_t page_size;      // a multiple of FLASH_JOURNAL_CHUNK
    uint32_t scratch_page;   // partition offset of the scratch page
    uint32_t journal_page;   // partition offset of the journal page
    uint32_t erased_word;    // four erase-value bytes
    uint8_t erase_value;
    uint32_t next_slot;      // the first erased record slot
    bool open;               // the last record is not done yet
};

// Bytes moved at a time when the scratch page is copied back.
inline constexpr uint32_t FLASH_JOURNAL_CHUNK = 512;
// flash_journal_recover's answer when no rewrite was cut short.
inline constexpr uint32_t FLASH_JOURNAL_NO_PAGE = UINT32_MAX;

// Lays the journal over the last two pages of a partition of
// `partition_size` bytes (at least two pages).  Call flash_journal_recover
// before anything else.
void flash_journal_init(flash_journal_t *journal, const flash_journal_ops_t *ops, void *context,
                        uint32_t partition_size, uint32_t page_size, uint8_t erase_value);

// Finds the end of the records.  Returns the page whose rewrite a power cut
// interrupted (the journal is then open: finish it with
// flash_journal_copy_scratch_to), or FLASH_JOURNAL_NO_PAGE.  Changes nothing
// on the flash.
uint32_t flash_journal_recover(flash_journal_t *journal);

// Names `page` as the one now being rewritten from the scratch page, whose
// copy must be complete.  False when the record could not be written.
bool flash_journal_begin(flash_journal_t *journal, uint32_t page);
// Marks the open record done: `page` holds its new content.
bool flash_journal_end(flash_journal_t *journal);
// Erases `page`, programs it from the scratch page and marks the open record
// done.  False at the first failure (the record stays open for a retry).
bool flash_journal_copy_scratch_to(flash_journal_t *journal, uint32_t page);

// Whether `length` bytes all hold the erase value.
bool flash_journal_is_erased(const flash_journal_t *journal, const uint8_t *data, uint32_t length);
