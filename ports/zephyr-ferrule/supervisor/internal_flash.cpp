// The drive's block device over the flash-map partition "ferrule".
//
// NOR flash can only clear bits, and only a whole erase page can be set back,
// so rewriting one block means erasing its page.  Writes into a page are
// therefore gathered first and written back together at the next flush: the
// page being modified is the current page, and its blocks are staged in a RAM
// cache of one 512-byte buffer per block, or, when the port heap cannot give
// that, in the scratch page (the partition's last page, never part of the
// drive).  A write to a block that is still erased needs no erase and goes
// straight to the flash.
//
// A flush never leaves a page's only copy in RAM: the page's new content is
// first programmed into the scratch page, then a record naming the page is
// appended to the journal page (the partition's last page but one), then
// the page is erased and programmed, and the record is marked done.  A
// power cut anywhere in a flush therefore leaves every block with its old
// or its new content: at start-up an open record has the scratch page
// copied over the page it names.  Neither page is part of the drive; the
// journal itself is in supervisor/shared/flash_journal.h, which the host
// tool for the drive file uses too.
#include "supervisor/flash.h"

#include <stddef.h>
#include <string.h>
#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>

#include "supervisor/port_heap.h"
#include "supervisor/shared/flash_journal.h"

namespace {

// _row_flags bits, one byte per block of the current page.
constexpr uint8_t BLOCK_CACHED = 0x01;  // its content is in the RAM cache or the scratch page
constexpr uint8_t BLOCK_DIRTY = 0x02;   // written since the last flush
constexpr uint8_t BLOCK_ERASED = 0x04;  // reads as all erase value

constexpr int32_t NO_PAGE = -1;

// Guards everything below.
K_MUTEX_DEFINE(flash_mutex);

const struct flash_area *drive_area;  // null while the device is absent
uint32_t page_size;
uint32_t blocks_per_page;
uint32_t block_count;
uint8_t erase_value;
uint32_t _scratch_page_address;
flash_journal_t journal;
int32_t _current_page_address = NO_PAGE;
uint8_t *_row_flags;
// Null, or blocks_per_page buffers caching the current page.  Without it the
// current page is staged in the scratch page, whose slot for a block is
// erased until that block is BLOCK_CACHED.
uint8_t **flash_cache_table;

bool is_erased(const uint8_t *data, uint32_t length) {
    return flash_journal_is_erased(&journal, data, length);
}

int read_flash(uint32_t address, uint8_t *dest, uint32_t length) {
    int err = flash_area_read(drive_area, address, dest, length);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)address, (int)length);
    }
    return err;
}

int write_flash(uint32_t address, const uint8_t *src, uint32_t length) {
    int err = flash_area_write(drive_area, address, src, length);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
    }
    return err;
}

int erase_page(uint32_t address) {
    int err = flash_area_erase(drive_area, address, page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", (int)address, err);
    }
    return err;
}

uint32_t page_of(uint32_t address) {
    return address - address % page_size;
}

uint32_t slot_of(uint32_t address) {
    return address % page_size / FLASH_BLOCK_SIZE;
}

uint32_t slot_address(uint32_t page, uint32_t slot) {
    return page + slot * FLASH_BLOCK_SIZE;
}

bool page_is_dirty() {
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        if (_row_flags[slot] & BLOCK_DIRTY) {
            return true;
        }
    }
    return false;
}

void forget_current_page() {
    _current_page_address = NO_PAGE;
    memset(_row_flags, 0, blocks_per_page);
}

void free_cache() {
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        port_free(flash_cache_table[slot]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

bool allocate_cache() {
    flash_cache_table = static_cast<uint8_t **>(port_malloc(blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    memset(flash_cache_table, 0, blocks_per_page * sizeof(uint8_t *));
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        flash_cache_table[slot] = static_cast<uint8_t *>(port_malloc(FLASH_BLOCK_SIZE, false));
        if (flash_cache_table[slot] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            free_cache();
            return false;
        }
    }
    return true;
}

// The journal's view of the partition.
int journal_read(void *, uint32_t address, uint8_t *dest, uint32_t length) {
    return read_flash(address, dest, length);
}

int journal_write(void *, uint32_t address, const uint8_t *src, uint32_t length) {
    return write_flash(address, src, length);
}

int journal_erase(void *, uint32_t page) {
    return erase_page(page);
}

const flash_journal_ops_t journal_ops = {journal_read, journal_write, journal_erase};

// At start-up: finishes the rewrite a power cut interrupted.
void journal_recover() {
    uint32_t page = flash_journal_recover(&journal);
    if (page == FLASH_JOURNAL_NO_PAGE) {
        return;
    }
    printk("Finishing the rewrite of %x cut short\n", (unsigned)page);
    flash_journal_copy_scratch_to(&journal, page);
}

// Writes the RAM-cached page back; false when the flash still lacks some of
// its content (the cache keeps it, dirty, for the next try).
bool flush_ram_cache() {
    uint32_t page = (uint32_t)_current_page_address;
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        if (_row_flags[slot] & BLOCK_CACHED) {
            continue;
        }
        if (read_flash(slot_address(page, slot), flash_cache_table[slot], FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        _row_flags[slot] |= BLOCK_CACHED;
        if (is_erased(flash_cache_table[slot], FLASH_BLOCK_SIZE)) {
            _row_flags[slot] |= BLOCK_ERASED;
        }
    }
    // The copy in the scratch page first; a retry after a failure past the
    // journal record keeps that copy, which the record now vouches for.
    if (!journal.open) {
        if (erase_page(_scratch_page_address) != 0) {
            return false;
        }
        for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
            if (!(_row_flags[slot] & BLOCK_ERASED) &&
                write_flash(slot_address(_scratch_page_address, slot), flash_cache_table[slot], FLASH_BLOCK_SIZE) !=
                    0) {
                return false;
            }
        }
        if (!flash_journal_begin(&journal, page)) {
            return false;
        }
    }
    // Programming over a page whose erase failed would corrupt it.
    if (erase_page(page) != 0) {
        return false;
    }
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        if (!(_row_flags[slot] & BLOCK_ERASED) &&
            write_flash(slot_address(page, slot), flash_cache_table[slot], FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
    }
    if (!flash_journal_end(&journal)) {
        return false;
    }
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        _row_flags[slot] &= (uint8_t)~BLOCK_DIRTY;
    }
    return true;
}

// Writes the page staged in the scratch page back.  First the scratch page
// is completed with the blocks not written since staging, each then marked
// dirty: from there on the scratch page alone holds the page, so a failed
// flush can be retried from it.
bool flush_scratch_page() {
    uint32_t page = (uint32_t)_current_page_address;
    uint8_t buffer[FLASH_BLOCK_SIZE];
    for (uint32_t slot = 0; slot < blocks_per_page; slot++) {
        if (_row_flags[slot] & BLOCK_DIRTY) {
            continue;
        }
        if (read_flash(slot_address(page, slot), buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        // An erased block needs no copy: its scratch slot is still erased.
        if (!is_erased(buffer, FLASH_BLOCK_SIZE) &&
            write_flash(slot_address(_scratch_page_address, slot), buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        _row_flags[slot] = BLOCK_CACHED | BLOCK_DIRTY;
    }
    if (!journal.open && !flash_journal_begin(&journal, page)) {
        return false;
    }
    return flash_journal_copy_scratch_to(&journal, page);
}

// Writes the current page back.  A RAM cache stays with its page when
// keep_cache is set; a scratch-staged page is always let go, as its slots
// are no longer erased.  Call with the mutex held.
bool _flush_keep_cache(bool keep_cache) {
    if (_current_page_address == NO_PAGE) {
        return true;
    }
    if (page_is_dirty()) {
        bool flushed = flash_cache_table != nullptr ? flush_ram_cache() : flush_scratch_page();
        if (!flushed) {
            return false;
        }
    }
    if (flash_cache_table == nullptr || !keep_cache) {
        if (flash_cache_table != nullptr) {
            free_cache();
        }
        forget_current_page();
    }
    return true;
}

// Makes `page` the current page with no block staged yet, writing back the
// page that was current.
bool stage_page(uint32_t page) {
    if (!_flush_keep_cache(true)) {
        return false;
    }
    if (flash_cache_table == nullptr && !allocate_cache() && erase_page(_scratch_page_address) != 0) {
        return false;
    }
    _current_page_address = (int32_t)page;
    memset(_row_flags, 0, blocks_per_page);
    return true;
}

bool block_is_erased_in_flash(uint32_t address, bool *erased) {
    uint8_t buffer[FLASH_BLOCK_SIZE];
    if (read_flash(address, buffer, FLASH_BLOCK_SIZE) != 0) {
        return false;
    }
    *erased = is_erased(buffer, FLASH_BLOCK_SIZE);
    return true;
}

bool read_block(uint8_t *dest, uint32_t block) {
    uint32_t address = block * FLASH_BLOCK_SIZE;
    uint32_t slot = slot_of(address);
    if ((int32_t)page_of(address) == _current_page_address && (_row_flags[slot] & BLOCK_CACHED)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[slot], FLASH_BLOCK_SIZE);
            return true;
        }
        address = slot_address(_scratch_page_address, slot);
    }
    return read_flash(address, dest, FLASH_BLOCK_SIZE) == 0;
}

bool write_block(const uint8_t *src, uint32_t block) {
    uint32_t address = block * FLASH_BLOCK_SIZE;
    uint32_t page = page_of(address);
    uint32_t slot = slot_of(address);
    if ((int32_t)page != _current_page_address) {
        bool erased = false;
        if (!block_is_erased_in_flash(address, &erased)) {
            return false;
        }
        if (erased) {
            return write_flash(address, src, FLASH_BLOCK_SIZE) == 0;
        }
        if (!stage_page(page)) {
            return false;
        }
    } else if (flash_cache_table == nullptr && (_row_flags[slot] & BLOCK_CACHED)) {
        // Its scratch slot is programmed already: start the page afresh.
        if (!stage_page(page)) {
            return false;
        }
    }
    _row_flags[slot] = BLOCK_CACHED | BLOCK_DIRTY;
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[slot], src, FLASH_BLOCK_SIZE);
        return true;
    }
    return write_flash(slot_address(_scratch_page_address, slot), src, FLASH_BLOCK_SIZE) == 0;
}

// Reads the device's geometry; false when its pages do not suit 512-byte
// blocks or the partition has no room for a scratch page.
bool read_geometry(const struct flash_area *fa) {
    const struct device *dev = flash_area_get_device(fa);
    struct flash_pages_info info;
    if (flash_get_page_info_by_offs(dev, fa->fa_off, &info) != 0 || info.start_offset != fa->fa_off ||
        info.size < FLASH_BLOCK_SIZE || info.size % FLASH_BLOCK_SIZE != 0 || fa->fa_size < 2 * info.size) {
        return false;
    }
    erase_value = flash_get_parameters(dev)->erase_value;
    page_size = info.size;
    blocks_per_page = page_size / FLASH_BLOCK_SIZE;
    flash_journal_init(&journal, &journal_ops, nullptr, fa->fa_size, page_size, erase_value);
    _scratch_page_address = journal.scratch_page;
    block_count = journal.journal_page / FLASH_BLOCK_SIZE;
    return true;
}

// Moves `count` blocks from `block` on with transfer(index, block), under
// the mutex: 0, or 1 at the first failure.
template <typename Transfer>
uint32_t each_block(uint32_t block, uint32_t count, const char *verb, Transfer transfer) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    uint32_t result = drive_area != nullptr ? 0 : 1;
    for (uint32_t i = 0; result == 0 && i < count; i++) {
        if (block + i >= block_count) {
            printk("error %s block %04d\n", verb, (int)(block + i));
            result = 1;
        } else if (!transfer(i, block + i)) {
            result = 1;
        }
    }
    k_mutex_unlock(&flash_mutex);
    return result;
}

}  // namespace

void supervisor_flash_init(void) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    if (drive_area == nullptr) {
        const struct flash_area *fa = nullptr;
        int err = flash_area_open(FIXED_PARTITION_ID(ferrule_partition), &fa);
        if (err != 0) {
            printk("Unable to open FERRULE flash area: %d\n", err);
        } else if (!device_is_ready(flash_area_get_device(fa)) || !read_geometry(fa)) {
            printk("no flash found for filesystem\n");
            flash_area_close(fa);
        } else if ((_row_flags = static_cast<uint8_t *>(port_malloc(blocks_per_page, false))) == nullptr) {
            printk("Unable to allocate row flags (%d bytes)\n", (int)blocks_per_page);
            flash_area_close(fa);
        } else {
            drive_area = fa;
            forget_current_page();
            journal_recover();
        }
    }
    k_mutex_unlock(&flash_mutex);
}

void supervisor_flash_deinit(void) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    if (drive_area != nullptr) {
        _flush_keep_cache(false);
        if (flash_cache_table != nullptr) {
            free_cache();
        }
        port_free(_row_flags);
        _row_flags = nullptr;
        _current_page_address = NO_PAGE;
        flash_area_close(drive_area);
        drive_area = nullptr;
        block_count = 0;
    }
    k_mutex_unlock(&flash_mutex);
}

uint32_t supervisor_flash_get_block_size(void) {
    return FLASH_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    uint32_t count = drive_area != nullptr ? block_count : 0;
    k_mutex_unlock(&flash_mutex);
    return count;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    return each_block(block, count, "reading",
                      [dest](uint32_t i, uint32_t b) { return read_block(dest + i * FLASH_BLOCK_SIZE, b); });
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    return each_block(block, count, "writing",
                      [src](uint32_t i, uint32_t b) { return write_block(src + i * FLASH_BLOCK_SIZE, b); });
}

void port_internal_flash_flush(void) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    if (drive_area != nullptr) {
        _flush_keep_cache(true);
    }
    k_mutex_unlock(&flash_mutex);
}

void supervisor_flash_release_cache(void) {
    k_mutex_lock(&flash_mutex, K_FOREVER);
    if (drive_area != nullptr) {
        _flush_keep_cache(false);
    }
    k_mutex_unlock(&flash_mutex);
}
