// Directories: walking entries, long-name sequences, search, creation and
// removal of entries, and path resolution.
//
// A directory is either the fixed root area of FAT12/16 or a cluster chain.
// A cursor never passes MAX_DIR_ENTRIES, so a looping chain cannot trap a
// scan.  A long name is a run of entries stored last part first, each with
// its sequence number and the checksum of the short entry that ends the run;
// a run that breaks those rules is ignored and the short entry stands alone.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace fat {

// Byte offsets of the 13 UTF-16 characters in a long-name entry.
static constexpr uint8_t LONG_CHAR_OFFSETS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr unsigned LONG_CHARS = 13;
constexpr unsigned MAX_LONG_ENTRIES = 20;   // 255 units / 13 per entry, rounded up

// A `start` of 0 means the root. On FAT12/16 that is the fixed area, marked by cluster 0, and
// `root_start` is its first sector; on FAT32 `root_start` is the first cluster of an ordinary
// chain.
FRESULT cursor_open(fat_volume_t *vol, cursor_t *cur, uint32_t start) {
    cur->start = start;
    cur->index = 0;
    if (start == 0 && vol->fs_type != 32) {
        cur->cluster = 0;
        cur->sector = vol->root_start;
        return FR_OK;
    }
    uint32_t cluster = start ? start : vol->root_start;
    if (!cluster_valid(vol, cluster)) {
        return FR_INT_ERR;
    }
    cur->cluster = cluster;
    cur->sector = cluster_sector(vol, cluster);
    return FR_OK;
}

// Moves on by one entry. The cursor changes only on success, so after a failure it still stands on
// the old entry. With 16 entries per sector and 4 sectors per cluster, index 16 steps to the next
// sector and index 64 to the next cluster.
FRESULT cursor_next(fat_volume_t *vol, cursor_t *cur, bool extend) {
    uint32_t index = cur->index + 1;
    // A caller that wants room gets FR_DENIED when the directory cannot grow, as with a full fixed
    // root; a plain scan gets FR_NO_FILE as its normal end.
    FRESULT end = extend ? FR_DENIED : FR_NO_FILE;
    if (index >= MAX_DIR_ENTRIES) {
        return end;
    }
    if (index % ENTRIES_PER_SECTOR == 0) {
        if (cur->cluster == 0) {
            if (index >= vol->root_entries) {
                return end;
            }
        } else if ((index / ENTRIES_PER_SECTOR) % vol->cluster_sectors == 0) {
            uint32_t next;
            FRESULT res = chain_next(vol, cur->cluster, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                if (!extend) {
                    return FR_NO_FILE;
                }
                // The new cluster is cleared before the cursor enters it, because leftover data
                // there would be read as entries.
                if ((res = chain_extend(vol, cur->cluster, &next)) != FR_OK ||
                    (res = cluster_clear(vol, next)) != FR_OK) {
                    return res;
                }
            }
            cur->cluster = next;
            cur->sector = cluster_sector(vol, next);
            cur->index = index;
            return FR_OK;
        }
        cur->sector++;
    }
    cur->index = index;
    return FR_OK;
}

// Walks from the beginning, since a chain can only be followed forwards; the caller need set only
// `cur->start`. The index comes from an earlier walk, so a directory that ends before it is
// reported as damaged.
FRESULT cursor_seek(fat_volume_t *vol, cursor_t *cur, uint32_t index) {
    FRESULT res = cursor_open(vol, cur, cur->start);
    while (res == FR_OK && cur->index < index) {
        res = cursor_next(vol, cur, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The result points into the shared sector window: it is good only until another sector is loaded,
// and only when `*res` is FR_OK.
uint8_t *cursor_entry(fat_volume_t *vol, const cursor_t *cur, FRESULT *res) {
    *res = window_load(vol, cur->sector);
    return vol->window + (cur->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE;
}

uint32_t entry_cluster(const fat_volume_t *vol, const uint8_t *entry) {
    uint32_t cluster = load16(entry + DIR_CLUSTER_LO);
    if (vol->fs_type == 32) {
        cluster |= uint32_t(load16(entry + DIR_CLUSTER_HI)) << 16;
    }
    return cluster;
}

void entry_set_cluster(uint8_t *entry, uint32_t cluster) {
    store16(entry + DIR_CLUSTER_LO, cluster);
    store16(entry + DIR_CLUSTER_HI, cluster >> 16);
}

// now() returns the date in the upper 16 bits and the time in the lower 16. Last access has a date
// field only.
void entry_stamp_new(fat_volume_t *vol, uint8_t *entry) {
    uint32_t time = now(vol);
    store16(entry + DIR_CREATE_TIME, time);
    store16(entry + DIR_CREATE_DATE, time >> 16);
    store16(entry + DIR_ACCESS_DATE, time >> 16);
    store16(entry + DIR_WRITE_TIME, time);
    store16(entry + DIR_WRITE_DATE, time >> 16);
}

// Progress through a run of long-name entries.
struct long_run_t {
    bool active;
    bool match;             // searching: every character so far equals the target
    uint8_t expect;         // sequence number of the next entry, 0 once complete
    // Taken from the entry that opens the run; the later parts and the short entry must agree with
    // it.
    uint8_t checksum;
    // Known from the opening entry, because the last part of the name is stored first.
    uint16_t length;
    // Directory index of the opening entry, from which removal has to start.
    uint32_t first;
};

// Takes one long-name entry.  With `target` the characters are compared to
// vol->name, otherwise they are collected there.
static void long_entry(fat_volume_t *vol, long_run_t *run, const uint8_t *e, uint32_t index, const name_t *target) {
    // The low six bits are the sequence number; 0x40 marks the entry that opens a run and holds
    // the end of the name.
    unsigned order = e[0] & 0x3F;
    if (e[0] & 0x40) {
        if (order == 0 || order > MAX_LONG_ENTRIES) {
            run->active = false;
            return;
        }
        // The opening entry fixes the whole length: number 3 with four characters before the zero
        // gives 2 * 13 + 4 = 30. A part that is exactly full has no zero, and `i` stops at 13.
        unsigned length = (order - 1) * LONG_CHARS;
        unsigned i = 0;
        while (i < LONG_CHARS && load16(e + LONG_CHAR_OFFSETS[i]) != 0) {
            i++;
        }
        length += i;
        // Twenty entries could carry 260 characters, so the length needs its own limit to keep the
        // indexes into vol->name in range.
        if (length == 0 || length > FAT_MAX_NAME_UNITS) {
            run->active = false;
            return;
        }
        *run = {true, target == nullptr || length == target->units, uint8_t(order), e[13], uint16_t(length), index};
    } else if (!run->active || order != run->expect || e[13] != run->checksum) {
        run->active = false;
        return;
    }
    // An entry numbered 0 after a complete run makes `base` wrap, so the loop touches nothing, and
    // `expect` becomes 255, which no six-bit number can match.
    unsigned base = (order - 1) * LONG_CHARS;
    for (unsigned i = 0; i < LONG_CHARS && base + i < run->length; i++) {
        uint16_t c = load16(e + LONG_CHAR_OFFSETS[i]);
        if (target == nullptr) {
            vol->name[base + i] = c;
        } else if (fold_case(c) != fold_case(vol->name[base + i])) {
            run->match = false;
        }
    }
    run->expect = uint8_t(order - 1);
}

// "." and ".." are compared as the raw 11 bytes. Other names are decoded first and compared
// without regard to case, against the characters in vol->name.
static bool short_matches(const fat_volume_t *vol, const uint8_t *e, const name_t *target) {
    if (target->is_dot) {
        return memcmp(e, target->short_name, 11) == 0;
    }
    // Room for 8 name characters, the dot and 3 extension characters.
    uint16_t units[12];
    unsigned n = short_name_decode(e, units);
    if (n != target->units) {
        return false;
    }
    for (unsigned i = 0; i < n; i++) {
        if (fold_case(units[i]) != fold_case(vol->name[i])) {
            return false;
        }
    }
    return true;
}

// Scans from the cursor's entry to the next entry worth reporting: with a
// target the one that matches it, else the next listable one.  Leaves the
// cursor on that entry.
static FRESULT scan(fat_volume_t *vol, cursor_t *cur, const name_t *target, found_t *found, unsigned *units) {
    // No run is active at the start, so a scan that begins in the middle of one ignores its
    // remaining parts and uses the short name.
    long_run_t run{};
    for (;;) {
        FRESULT res;
        const uint8_t *e = cursor_entry(vol, cur, &res);
        if (res != FR_OK) {
            return res;
        }
        if (e[0] == ENTRY_FREE) {
            return FR_NO_FILE;
        }
        if (e[0] == ENTRY_DELETED) {
            run.active = false;
        } else if ((e[DIR_ATTR] & 0x3F) == ATTR_LONG_NAME) {
            // This test comes before the volume one below because the long-name attribute includes
            // the volume bit.
            long_entry(vol, &run, e, cur->index, target);
        } else {
            // The long name counts only if the run got down to part 1 and its checksum fits this
            // very entry. A run orphaned by software that knows only short names fails here.
            bool has_long = run.active && run.expect == 0 && run.checksum == short_name_checksum(e);
            run.active = false;
            bool wanted;
            if (e[DIR_ATTR] & FAT_ATTR_VOLUME) {
                wanted = false;
            } else if (target != nullptr) {
                // Either name finds the file, so the short one is tried even when a long name is
                // present. A long name is never taken for "." or "..".
                wanted = (has_long && run.match && !target->is_dot) || short_matches(vol, e, target);
            } else {
                wanted = e[0] != '.';
                // The name ends up in vol->name either way: long_entry() has already collected a
                // long one, and decoding a short one overwrites what a broken run left there.
                if (wanted) {
                    *units = has_long ? run.length : short_name_decode(e, vol->name);
                }
            }
            if (wanted) {
                // The record keeps what later calls need without a new search: the index range for
                // dir_remove(), sector and offset for dir_update(). The entry is copied because
                // the window will be reused.
                found->dir = cur->start;
                found->index = cur->index;
                found->first_index = has_long ? run.first : cur->index;
                found->sector = cur->sector;
                found->offset = uint16_t((cur->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE);
                memcpy(found->entry, e, ENTRY_SIZE);
                return FR_OK;
            }
        }
        if ((res = cursor_next(vol, cur, false)) != FR_OK) {
            return res;
        }
    }
}

// The end of the directory is FR_OK with `*units` 0, not an error. An index of MAX_DIR_ENTRIES,
// which cursor_next() never sets, records it so that further calls return the same.
FRESULT dir_read(fat_volume_t *vol, cursor_t *cur, found_t *found, unsigned *units) {
    *units = 0;
    if (cur->index >= MAX_DIR_ENTRIES) {
        return FR_OK;
    }
    FRESULT res = scan(vol, cur, nullptr, found, units);
    if (res == FR_NO_FILE) {
        cur->index = MAX_DIR_ENTRIES;
        return FR_OK;
    }
    if (res == FR_OK) {
        // Step past the entry; the end of the directory shows on the next call.
        FRESULT step = cursor_next(vol, cur, false);
        if (step == FR_NO_FILE) {
            cur->index = MAX_DIR_ENTRIES;
        } else if (step != FR_OK) {
            return step;
        }
    }
    return res;
}

// Unless `name` is a dot name, its characters must still be in vol->name, where scan() compares
// them. `units` may be null because scan() writes it only when listing.
FRESULT dir_find(fat_volume_t *vol, uint32_t dir, const name_t *name, found_t *found) {
    cursor_t cur;
    FRESULT res = cursor_open(vol, &cur, dir);
    return res == FR_OK ? scan(vol, &cur, name, found, nullptr) : res;
}

// Unlike scan(), this also counts volume labels, and it compares the stored 11 bytes exactly.
static FRESULT short_name_taken(fat_volume_t *vol, uint32_t dir, const uint8_t *short_name, bool *taken) {
    cursor_t cur;
    FRESULT res = cursor_open(vol, &cur, dir);
    *taken = false;
    while (res == FR_OK) {
        const uint8_t *e = cursor_entry(vol, &cur, &res);
        if (res != FR_OK || e[0] == ENTRY_FREE) {
            break;
        }
        if (e[0] != ENTRY_DELETED && (e[DIR_ATTR] & 0x3F) != ATTR_LONG_NAME && memcmp(e, short_name, 11) == 0) {
            *taken = true;
            return FR_OK;
        }
        res = cursor_next(vol, &cur, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

// Chooses a short name no other entry of `dir` has.
static FRESULT pick_short_name(fat_volume_t *vol, uint32_t dir, name_t *name) {
    constexpr unsigned ATTEMPTS = 100;
    // A name that lost characters in conversion skips its plain form and starts with variant 1;
    // others try the plain form first. The choice is left in name->short_name.
    for (unsigned attempt = name->lossy ? 1 : 0; attempt < ATTEMPTS; attempt++) {
        if (attempt > 0) {
            short_name_variant(vol, name, attempt);
        }
        bool taken;
        FRESULT res = short_name_taken(vol, dir, name->short_name, &taken);
        if (res != FR_OK || !taken) {
            return res;
        }
    }
    return FR_DENIED;
}

// Finds `count` consecutive unused entries, growing the directory if needed. For three entries in
// a directory holding deleted, used, deleted, end marker, the run restarts after the used entry
// and `*first` is 2.
FRESULT dir_allocate(fat_volume_t *vol, uint32_t dir, unsigned count, uint32_t *first, bool *past_end) {
    cursor_t cur;
    FRESULT res = cursor_open(vol, &cur, dir);
    unsigned run = 0;
    *past_end = false;
    while (res == FR_OK) {
        const uint8_t *e = cursor_entry(vol, &cur, &res);
        if (res != FR_OK) {
            break;
        }
        // Everything after the end marker is unused, whatever it holds.
        *past_end = *past_end || e[0] == ENTRY_FREE;
        if (*past_end || e[0] == ENTRY_DELETED) {
            if (run++ == 0) {
                *first = cur.index;
            }
            if (run == count) {
                return FR_OK;
            }
        } else {
            run = 0;
        }
        res = cursor_next(vol, &cur, true);
    }
    return res;
}

FRESULT dir_register(fat_volume_t *vol, uint32_t dir, name_t *name, const uint8_t *entry, found_t *found) {
    // A name of 30 units needs (30 + 12) / 13 = 3 long entries, and the short entry takes a fourth
    // slot.
    unsigned long_entries = name->needs_long ? (name->units + LONG_CHARS - 1) / LONG_CHARS : 0;
    FRESULT res = name->needs_long ? pick_short_name(vol, dir, name) : FR_OK;
    uint32_t first = 0;
    bool past_end;
    if (res != FR_OK || (res = dir_allocate(vol, dir, long_entries + 1, &first, &past_end)) != FR_OK) {
        return res;
    }
    cursor_t cur;
    cur.start = dir;
    if ((res = cursor_seek(vol, &cur, first)) != FR_OK) {
        return res;
    }
    uint8_t checksum = short_name_checksum(name->short_name);
    // Parts are written last first, so the flagged entry with the highest number comes at the
    // lowest index.
    for (unsigned order = long_entries; order > 0; order--) {
        uint8_t *e = cursor_entry(vol, &cur, &res);
        if (res != FR_OK) {
            return res;
        }
        memset(e, 0, ENTRY_SIZE);
        e[0] = uint8_t(order | (order == long_entries ? 0x40 : 0));
        e[DIR_ATTR] = ATTR_LONG_NAME;
        e[13] = checksum;
        for (unsigned i = 0; i < LONG_CHARS; i++) {
            unsigned k = (order - 1) * LONG_CHARS + i;
            // The name is followed by one zero and then 0xFFFF filler. A name of 26 units fills
            // two entries exactly and gets neither.
            store16(e + LONG_CHAR_OFFSETS[i], k < name->units ? vol->name[k] : k == name->units ? 0 : 0xFFFF);
        }
        // Marked before the cursor moves on, as loading the next sector replaces the window.
        vol->window_dirty = 1;
        if ((res = cursor_next(vol, &cur, false)) != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    uint8_t *e = cursor_entry(vol, &cur, &res);
    if (res != FR_OK) {
        return res;
    }
    // `entry` supplies attributes, times and cluster; its name bytes are then replaced by the
    // chosen short name.
    memcpy(e, entry, ENTRY_SIZE);
    memcpy(e, name->short_name, 11);
    // Case flags matter only when the short name stands alone; a long name carries its own case.
    e[DIR_CASE] = name->needs_long ? 0 : name->case_flags;
    vol->window_dirty = 1;
    found->dir = dir;
    found->index = cur.index;
    found->first_index = first;
    found->sector = cur.sector;
    found->offset = uint16_t((cur.index % ENTRIES_PER_SECTOR) * ENTRY_SIZE);
    memcpy(found->entry, e, ENTRY_SIZE);
    // If the new entries covered the end marker, the one after them must become the marker, or old
    // bytes there would come back as entries.
    return past_end ? dir_mark_end(vol, &cur) : FR_OK;
}

FRESULT dir_mark_end(fat_volume_t *vol, cursor_t *cur) {
    FRESULT res = cursor_next(vol, cur, false);
    if (res == FR_NO_FILE) {
        return FR_OK;
    }
    uint8_t *e = cursor_entry(vol, cur, &res);
    if (res == FR_OK && e[0] != ENTRY_FREE) {
        e[0] = ENTRY_FREE;
        vol->window_dirty = 1;
    }
    return res;
}

// Marks the long-name parts and then the short entry as deleted. Only the first byte of each
// changes, and the clusters of the file are not touched here.
FRESULT dir_remove(fat_volume_t *vol, const found_t *found) {
    cursor_t cur;
    cur.start = found->dir;
    FRESULT res = cursor_seek(vol, &cur, found->first_index);
    while (res == FR_OK) {
        uint8_t *e = cursor_entry(vol, &cur, &res);
        if (res != FR_OK) {
            break;
        }
        e[0] = ENTRY_DELETED;
        vol->window_dirty = 1;
        if (cur.index == found->index) {
            return FR_OK;
        }
        res = cursor_next(vol, &cur, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Writes back the caller's edited copy, which replaces the whole entry, so the copy must be
// current and the entry must not have moved.
FRESULT dir_update(fat_volume_t *vol, const found_t *found) {
    FRESULT res = window_load(vol, found->sector);
    if (res == FR_OK) {
        memcpy(vol->window + found->offset, found->entry, ENTRY_SIZE);
        vol->window_dirty = 1;
    }
    return res;
}

// dir_read() passes over "." and "..", so `units` of 0 means nothing else is there. The scan
// writes to vol->name, so a parsed name held there may be lost.
FRESULT dir_is_empty(fat_volume_t *vol, uint32_t dir) {
    cursor_t cur;
    FRESULT res = cursor_open(vol, &cur, dir);
    found_t found;
    unsigned units;
    if (res == FR_OK) {
        res = dir_read(vol, &cur, &found, &units);
    }
    return res != FR_OK ? res : units == 0 ? FR_OK : FR_DENIED;
}

// `dir` must not be the root, which has no ".." entry. In any other directory a missing ".." is
// reported as damage.
FRESULT dir_parent(fat_volume_t *vol, uint32_t dir, uint32_t *parent, found_t *found) {
    name_t dotdot;
    name_dot(&dotdot, true);
    FRESULT res = dir_find(vol, dir, &dotdot, found);
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    // Cluster 0 in ".." stands for the root, so it is let through without the range check.
    uint32_t cluster = entry_cluster(vol, found->entry);
    if (cluster != 0 && !cluster_valid(vol, cluster)) {
        return FR_INT_ERR;
    }
    // Some writers store the root's cluster in ".." on FAT32.
    *parent = vol->fs_type == 32 && cluster == vol->root_start ? 0 : cluster;
    return FR_OK;
}

// Starts at the first long-name entry, so that the scan sees the whole run and leaves the name in
// vol->name; the second record is discarded.
FRESULT dir_stored_name(fat_volume_t *vol, const found_t *found, unsigned *units) {
    cursor_t cur;
    cur.start = found->dir;
    found_t again;
    FRESULT res = cursor_seek(vol, &cur, found->first_index);
    if (res == FR_OK) {
        res = dir_read(vol, &cur, &again, units);
    }
    return res;
}

static void skip_separators(const char **path) {
    while (**path == '/') {
        (*path)++;
    }
}

// Leaves `out->dir` as the directory holding the last component. If only that component is
// missing, the result is FR_OK with `found` false, so a caller can create it there.
FRESULT path_follow(fat_volume_t *vol, const char *path, path_t *out) {
    if (path == nullptr) {
        return FR_INVALID_NAME;
    }
    out->dir = *path == '/' ? 0 : vol->cwd_cluster;
    out->is_dir_itself = true;
    out->found = false;
    skip_separators(&path);
    while (*path != 0) {
        FRESULT res = name_parse(vol, &path, &out->name);
        if (res != FR_OK) {
            return res;
        }
        // Trailing slashes go before the test for the end, so in "a/b/" the component "b" is still
        // the last.
        skip_separators(&path);
        bool last = *path == 0;
        if (out->name.is_dot) {
            // At the root ".." stays at the root. Elsewhere `out->entry` merely serves as scratch
            // space for the search.
            if (out->name.units == 2 && out->dir != 0 &&
                (res = dir_parent(vol, out->dir, &out->dir, &out->entry)) != FR_OK) {
                return res;
            }
            continue;
        }
        res = dir_find(vol, out->dir, &out->name, &out->entry);
        if (last) {
            out->is_dir_itself = false;
            out->found = res == FR_OK;
            return res == FR_NO_FILE ? FR_OK : res;
        }
        if (res != FR_OK) {
            // A missing component in the middle is an error, unlike a missing last one.
            return res == FR_NO_FILE ? FR_NO_PATH : res;
        }
        if (!(out->entry.entry[DIR_ATTR] & FAT_ATTR_DIRECTORY)) {
            return FR_NO_PATH;
        }
        uint32_t cluster = entry_cluster(vol, out->entry.entry);
        if (!cluster_valid(vol, cluster)) {
            return FR_INT_ERR;
        }
        out->dir = cluster;
    }
    // Reached when no named component comes last, as with "", "/" or "a/..": `is_dir_itself` is
    // still true and `entry` describes nothing useful.
    return FR_OK;
}

// Turns the result of path_follow() into a directory's first cluster, where 0 is the root. `entry`
// is read only once `found` shows that it was filled in.
FRESULT path_directory(fat_volume_t *vol, const path_t *path, uint32_t *cluster) {
    if (path->is_dir_itself) {
        *cluster = path->dir;
        return FR_OK;
    }
    if (!path->found || !(path->entry.entry[DIR_ATTR] & FAT_ATTR_DIRECTORY)) {
        return FR_NO_PATH;
    }
    *cluster = entry_cluster(vol, path->entry.entry);
    return cluster_valid(vol, *cluster) ? FR_OK : FR_INT_ERR;
}

}  // namespace fat
