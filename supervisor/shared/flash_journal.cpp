#include "supervisor/shared/flash_journal.h"

#include <string.h>

namespace {

// One record: the page being rewritten from the scratch page, its
// complement (so a torn record is recognised), and the done word, which is
// programmed once the page holds its new content.
struct journal_record_t {
    uint32_t page;
    uint32_t page_inverse;
    uint32_t done;
    uint32_t spare;
};
static_assert(sizeof(journal_record_t) == 16, "records are a fixed 16 bytes on the flash");

uint32_t slot_count(const flash_journal_t *journal) {
    return journal->page_size / sizeof(journal_record_t);
}

uint32_t slot_address(const flash_journal_t *journal, uint32_t slot) {
    return journal->journal_page + slot * sizeof(journal_record_t);
}

bool record_is_erased(const flash_journal_t *journal, const journal_record_t &record) {
    uint32_t erased = journal->erased_word;
    return record.page == erased && record.page_inverse == erased && record.done == erased && record.spare == erased;
}

}  // namespace

void flash_journal_init(flash_journal_t *journal, const flash_journal_ops_t *ops, void *context,
                        uint32_t partition_size, uint32_t page_size, uint8_t erase_value) {
    memset(journal, 0, sizeof *journal);
    journal->ops = ops;
    journal->context = context;
    journal->page_size = page_size;
    journal->scratch_page = (partition_size / page_size - 1) * page_size;
    journal->journal_page = journal->scratch_page - page_size;
    journal->erase_value = erase_value;
    memset(&journal->erased_word, erase_value, sizeof journal->erased_word);
}

bool flash_journal_is_erased(const flash_journal_t *journal, const uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        if (data[i] != journal->erase_value) {
            return false;
        }
    }
    return true;
}

uint32_t flash_journal_recover(flash_journal_t *journal) {
    uint32_t slot = 0;
    journal_record_t record = {};
    journal_record_t last = {};
    bool have_last = false;
    // A torn erase of the journal page can leave older records after an
    // erased slot; they are all done, so the first erased slot ends the scan.
    for (; slot < slot_count(journal); slot++) {
        if (journal->ops->read(journal->context, slot_address(journal, slot), (uint8_t *)&record, sizeof record) !=
                0 ||
            record_is_erased(journal, record)) {
            break;
        }
        last = record;
        have_last = true;
    }
    journal->next_slot = slot;
    journal->open = false;
    bool valid = have_last && last.page == ~last.page_inverse && last.page % journal->page_size == 0 &&
                 last.page < journal->journal_page;
    if (!valid || last.done != journal->erased_word) {
        return FLASH_JOURNAL_NO_PAGE;
    }
    journal->open = true;
    return last.page;
}

bool flash_journal_begin(flash_journal_t *journal, uint32_t page) {
    if (journal->next_slot >= slot_count(journal)) {
        if (journal->ops->erase(journal->context, journal->journal_page) != 0) {
            return false;
        }
        journal->next_slot = 0;
    }
    uint32_t erased = journal->erased_word;
    journal_record_t record = {page, ~page, erased, erased};
    uint32_t slot = journal->next_slot++;
    if (journal->ops->write(journal->context, slot_address(journal, slot), (const uint8_t *)&record, sizeof record) !=
        0) {
        // The slot may hold part of the record, and the records must end at
        // the first erased slot: start the journal afresh next time (every
        // earlier record is done).
        journal->next_slot = slot_count(journal);
        return false;
    }
    journal->open = true;
    return true;
}

bool flash_journal_end(flash_journal_t *journal) {
    uint32_t done = ~journal->erased_word;
    uint32_t address = slot_address(journal, journal->next_slot - 1) + offsetof(journal_record_t, done);
    if (journal->ops->write(journal->context, address, (const uint8_t *)&done, sizeof done) != 0) {
        return false;
    }
    journal->open = false;
    return true;
}

bool flash_journal_copy_scratch_to(flash_journal_t *journal, uint32_t page) {
    if (journal->ops->erase(journal->context, page) != 0) {
        return false;
    }
    uint8_t buffer[FLASH_JOURNAL_CHUNK];
    for (uint32_t offset = 0; offset < journal->page_size; offset += FLASH_JOURNAL_CHUNK) {
        if (journal->ops->read(journal->context, journal->scratch_page + offset, buffer, FLASH_JOURNAL_CHUNK) != 0) {
            return false;
        }
        // Erased chunks stay as the erase left them.
        if (!flash_journal_is_erased(journal, buffer, FLASH_JOURNAL_CHUNK) &&
            journal->ops->write(journal->context, page + offset, buffer, FLASH_JOURNAL_CHUNK) != 0) {
            return false;
        }
    }
    return flash_journal_end(journal);
}
