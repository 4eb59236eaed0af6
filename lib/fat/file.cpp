// Open files: reading, writing, seeking, truncation and the fast-seek map.
//
// Invariant: pos <= size.  A writable file that seeks past its end grows to
// the new position with zeros, so reads never see stale disk contents.
// Whole sectors move directly between the caller's buffer and the disk;
// partial sectors go through the volume window.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace fat {

// Passes only a handle whose volume is still mounted under the same mount_id. A remount raises
// mount_id and sets fs_type to 0 until it succeeds, so handles opened earlier fail here. The null
// tests must stay first, because the later ones dereference fp and vol.
static FRESULT file_check(fat_file_t *fp) {
    if (fp == nullptr || fp->vol == nullptr || fp->vol->fs_type == 0 || fp->mount_id != fp->vol->mount_id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// Before a writable file changes anything: if entries were removed or
// chains cut since it last looked, its own entry must still be there with
// the same start cluster, else its clusters are no longer its own.
static FRESULT file_check_entry(fat_file_t *fp) {
    fat_volume_t *vol = fp->vol;
    // FILE_GONE stays set once found, so a handle that lost its entry keeps failing even if a
    // matching entry later appears in that slot.
    if (fp->flags & FILE_GONE) {
        return FR_INVALID_OBJECT;
    }
    // Equal counts mean nothing was released since the last look, which spares the directory read
    // on ordinary writes.
    if (fp->release_count == vol->release_count) {
        return FR_OK;
    }
    // This moves the volume window to the directory sector, so callers must run the check before
    // they load a window of their own.
    FRESULT res = window_load(vol, fp->entry_sector);
    if (res != FR_OK) {
        return res;
    }
    const uint8_t *e = vol->window + fp->entry_offset;
    uint8_t attr = e[DIR_ATTR];
    // The comparison uses entry_cluster, the start cluster last recorded on disk, and not
    // start_cluster, which can change in memory before f_sync writes it.
    bool intact = e[0] != ENTRY_FREE && e[0] != ENTRY_DELETED && (attr & 0x3F) != ATTR_LONG_NAME &&
                  !(attr & (FAT_ATTR_DIRECTORY | FAT_ATTR_VOLUME)) && entry_cluster(vol, e) == fp->entry_cluster;
    if (!intact) {
        fp->flags |= FILE_GONE;
        return FR_INVALID_OBJECT;
    }
    // Remembering the count only after a good look means a failed read is tried again on the next
    // call.
    fp->release_count = vol->release_count;
    return FR_OK;
}

// Looks `index` up in the fast-seek map; false if the map does not cover it.
static bool map_lookup(const uint32_t *map, uint32_t index, uint32_t *cluster) {
    // The map is map[0], then pairs of run length and first cluster, then a zero length. For
    // clusters 5, 6, 7, 20 the pairs are (3, 5) and (1, 20): index 3 is not below 3, becomes 0,
    // and the second run gives cluster 20.
    for (const uint32_t *run = map + 1; run[0] != 0; run += 2) {
        if (index < run[0]) {
            *cluster = run[1] + index;
            return true;
        }
        index -= run[0];
    }
    return false;
}

// The cluster holding cluster-sized block `index` of the file.  Without
// `allocate` a chain that ends first gives *cluster == 0; with it the chain
// grows (FR_DENIED when the volume is full).
static FRESULT file_cluster(fat_file_t *fp, uint32_t index, bool allocate, uint32_t *cluster) {
    fat_volume_t *vol = fp->vol;
    // A hit leaves fp->cluster and cluster_index alone, so the cached walk position stays a
    // matching pair.
    if (fp->cluster_map && map_lookup(fp->cluster_map, index, cluster)) {
        return FR_OK;
    }
    FRESULT res;
    if (fp->start_cluster == 0) {
        if (!allocate) {
            *cluster = 0;
            return FR_OK;
        }
        // An empty file has no cluster to link from, so 0 is passed to start a new chain.
        // FILE_DIRTY makes f_sync record the new start in the directory entry.
        if ((res = chain_extend(vol, 0, &fp->start_cluster)) != FR_OK) {
            return res;
        }
        fp->flags |= FILE_DIRTY;
        fp->cluster = 0;
    }
    // Chains can only be followed forwards. A block before the cached one restarts from the first
    // cluster, while sequential access continues from where the last call stopped.
    if (fp->cluster == 0 || index < fp->cluster_index) {
        fp->cluster = fp->start_cluster;
        fp->cluster_index = 0;
    }
    while (fp->cluster_index < index) {
        if (fp->cluster_index >= vol->fat_entries) {
            return FR_INT_ERR;   // longer than the volume: the chain loops
        }
        uint32_t next;
        if ((res = chain_next(vol, fp->cluster, &next)) != FR_OK) {
            return res;
        }
        if (next == 0) {
            if (!allocate) {
                *cluster = 0;
                return FR_OK;
            }
            // Clusters are added one at a time, so a failure partway leaves the earlier ones
            // linked to the file and the cached position on the last cluster reached.
            if ((res = chain_extend(vol, fp->cluster, &next)) != FR_OK) {
                return res;
            }
            // The chain now has a cluster the map does not list, so the map is dropped and later
            // lookups walk the chain.
            fp->cluster_map = nullptr;
        }
        fp->cluster = next;
        fp->cluster_index++;
    }
    *cluster = fp->cluster;
    return FR_OK;
}

// The sector holding file offset `offset`, allocating as needed.
static FRESULT file_sector(fat_file_t *fp, uint32_t offset, bool allocate, uint32_t *sector) {
    uint32_t bytes = cluster_bytes(fp->vol);
    uint32_t cluster;
    // With 4096-byte clusters, offset 10000 is block 2 with 1808 bytes over, and 1808 / 512 picks
    // sector 3 of that cluster.
    FRESULT res = file_cluster(fp, offset / bytes, allocate, &cluster);
    if (res != FR_OK) {
        return res;
    }
    if (cluster == 0) {
        return FR_INT_ERR;   // the chain is shorter than the recorded size
    }
    *sector = cluster_sector(fp->vol, cluster) + offset % bytes / FAT_SECTOR_SIZE;
    return FR_OK;
}

// Sectors from `offset` to the end of its cluster.
static uint32_t sectors_left_in_cluster(const fat_volume_t *vol, uint32_t offset) {
    // The sector index is rounded down, so the sector holding the offset is counted too: with
    // 8-sector clusters, offset 10000 lies in sector 3 and leaves 5.
    return vol->cluster_sectors - offset % cluster_bytes(vol) / FAT_SECTOR_SIZE;
}

// Fills the caller's array, already set in fp->cluster_map with its capacity in map[0], by walking
// the whole chain and merging neighbouring clusters into runs.
static FRESULT build_map(fat_file_t *fp) {
    uint32_t *map = fp->cluster_map;
    if (map == nullptr) {
        return FR_INVALID_PARAMETER;
    }
    // The map is detached while it is being filled, so a failure leaves the handle without one and
    // lookups never see a half-written map.
    fp->cluster_map = nullptr;
    uint32_t capacity = map[0];
    uint32_t used = 1;
    uint32_t cluster = fp->start_cluster;
    uint32_t steps = 0;
    while (cluster != 0) {
        uint32_t first = cluster, length = 0, next;
        do {
            // The steps are counted across all runs. More steps than the table has entries means
            // that the chain loops.
            if (++steps > fp->vol->fat_entries) {
                return FR_INT_ERR;
            }
            FRESULT res = chain_next(fp->vol, cluster, &next);
            if (res != FR_OK) {
                return res;
            }
            length++;
            cluster = next;
        } while (cluster != 0 && cluster == first + length);
        // Runs that do not fit are still counted, so the walk ends with the full size needed even
        // when the array is too small.
        if (used + 2 <= capacity) {
            map[used] = length;
            map[used + 1] = first;
        }
        used += 2;
    }
    // One more element is needed for the closing zero. Two runs take 1 + 4 + 1 = 6 elements; with
    // a capacity of 5 the caller gets FR_NOT_ENOUGH_CORE and reads 6 from map[0].
    if (used + 1 > capacity) {
        map[0] = used + 1;
        return FR_NOT_ENOUGH_CORE;
    }
    map[used] = 0;
    fp->cluster_map = map;
    return FR_OK;
}

// Grows a writable file to `target` bytes of zeros, as far as space allows.
static FRESULT grow_with_zeros(fat_file_t *fp, uint32_t target) {
    fat_volume_t *vol = fp->vol;
    while (fp->size < target) {
        uint32_t sector;
        FRESULT res = file_sector(fp, fp->size, true, &sector);
        // A full volume is not an error here: size stays at what was reached, and f_lseek clamps
        // the position to it.
        if (res == FR_DENIED) {
            return FR_OK;
        }
        if (res != FR_OK) {
            return res;
        }
        uint32_t in_sector = fp->size % FAT_SECTOR_SIZE;
        // At a sector boundary the whole sector is new, so it need not be read. Otherwise the
        // sector holds live bytes before in_sector, and only the tail after them is cleared.
        if (in_sector == 0) {
            res = window_claim_zeroed(vol, sector);
        } else if ((res = window_load(vol, sector)) == FR_OK) {
            memset(vol->window + in_sector, 0, FAT_SECTOR_SIZE - in_sector);
            vol->window_dirty = 1;
        }
        if (res != FR_OK) {
            return res;
        }
        uint32_t step = FAT_SECTOR_SIZE - in_sector;
        // Comparing the distance left avoids a 32-bit overflow of size + step near 4 GiB. Growing
        // from 1000 to 1100 first adds 24 bytes to reach 1024, then finds 76 left, less than 512,
        // and stops at 1100.
        fp->size = target - fp->size < step ? target : fp->size + step;
        fp->flags |= FILE_DIRTY;
    }
    return FR_OK;
}

}  // namespace fat

using namespace fat;

FRESULT f_open(fat_volume_t *vol, fat_file_t *fp, const char *path, uint8_t mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // The handle is marked closed first, so after a failed open file_check rejects it.
    fp->vol = nullptr;
    bool creates = mode & (FAT_CREATE_NEW | FAT_CREATE_ALWAYS | FAT_OPEN_ALWAYS);
    FRESULT res = (creates || (mode & FAT_WRITE)) ? volume_check_writable(vol) : volume_check(vol);
    path_t p;
    if (res != FR_OK || (res = path_follow(vol, path, &p)) != FR_OK) {
        return res;
    }
    if (p.is_dir_itself) {
        return FR_INVALID_NAME;
    }
    found_t &f = p.entry;
    uint32_t time = now(vol);
    if (p.found) {
        uint8_t attr = f.entry[DIR_ATTR];
        if (mode & FAT_CREATE_NEW) {
            return FR_EXIST;
        }
        // Directories are refused even for reading. The read-only attribute blocks only writing
        // and FAT_CREATE_ALWAYS, which would empty the file.
        if ((attr & FAT_ATTR_DIRECTORY) ||
            ((mode & (FAT_WRITE | FAT_CREATE_ALWAYS)) && (attr & FAT_ATTR_READ_ONLY))) {
            return FR_DENIED;
        }
        if (mode & FAT_CREATE_ALWAYS) {
            uint32_t old = entry_cluster(vol, f.entry);
            // The old start cluster is checked before the entry changes, so a damaged entry is
            // left as it was.
            if (old != 0 && !cluster_valid(vol, old)) {
                return FR_INT_ERR;
            }
            entry_set_cluster(f.entry, 0);
            store32(f.entry + DIR_SIZE, 0);
            store16(f.entry + DIR_WRITE_TIME, time);
            store16(f.entry + DIR_WRITE_DATE, time >> 16);
            f.entry[DIR_ATTR] = uint8_t(attr | FAT_ATTR_ARCHIVE);
            // Tells other writable handles to look at their entries again, since the clusters one
            // of them may be using are about to be freed.
            note_release(vol);
            // The emptied entry is updated before the chain is freed. If freeing fails, clusters
            // are lost but the entry does not point at free ones.
            if ((res = dir_update(vol, &f)) != FR_OK || (res = chain_free(vol, old)) != FR_OK) {
                return res;
            }
        }
    } else {
        if (!creates) {
            return FR_NO_FILE;
        }
        uint8_t entry[ENTRY_SIZE] = {};
        entry[DIR_ATTR] = FAT_ATTR_ARCHIVE;
        entry_stamp_new(vol, entry);
        if ((res = dir_register(vol, p.dir, &p.name, entry, &f)) != FR_OK) {
            return res;
        }
    }
    uint32_t start = entry_cluster(vol, f.entry);
    uint32_t size = load32(f.entry + DIR_SIZE);
    // An empty start cluster is accepted only with size 0; a non-zero start must be a valid
    // cluster, though its size may be 0.
    if (start == 0 ? size != 0 : !cluster_valid(vol, start)) {
        return FR_INT_ERR;
    }
    *fp = fat_file_t{};
    fp->vol = vol;
    fp->mount_id = vol->mount_id;
    fp->mode = mode;
    fp->size = size;
    fp->start_cluster = start;
    fp->cluster = start;
    fp->entry_sector = f.sector;
    fp->entry_offset = f.offset;
    // Taken after note_release above, so this handle does not treat its own release as news.
    fp->release_count = vol->release_count;
    fp->entry_cluster = start;
    // The append mode counts only when all its bits are set. It places the position once, at
    // opening; f_write uses pos as it finds it, so a later seek moves where writes land.
    if ((mode & FAT_OPEN_APPEND) == FAT_OPEN_APPEND) {
        fp->pos = size;
    }
    return FR_OK;
}

// Moves bytes between the file at its position and `out` (reading) or `in`
// (writing).  A write that finds the volume full stops early without error.
static FRESULT transfer(fat_file_t *fp, uint8_t *out, const uint8_t *in, uint32_t remain, uint32_t *done) {
    fat_volume_t *vol = fp->vol;
    // The direction follows from which buffer is set, so exactly one of out and in is given.
    bool writing = in != nullptr;
    while (remain > 0) {
        uint32_t sector;
        FRESULT res = file_sector(fp, fp->pos, writing, &sector);
        // FR_DENIED means no cluster could be allocated. The loop ends with FR_OK, and the caller
        // sees the shortfall in *done.
        if (res == FR_DENIED && writing) {
            break;
        }
        if (res != FR_OK) {
            return res;
        }
        uint32_t in_sector = fp->pos % FAT_SECTOR_SIZE;
        uint32_t step;
        // Only whole sectors starting on a boundary go direct. From position 500, 2000 bytes with
        // room in the cluster move as 12 through the window, 3 sectors (1536) directly and 452
        // through the window.
        if (in_sector == 0 && remain >= FAT_SECTOR_SIZE) {
            uint32_t count = remain / FAT_SECTOR_SIZE;
            uint32_t left = sectors_left_in_cluster(vol, fp->pos);
            // Sectors are known to be consecutive only within one cluster, so a direct transfer
            // stops at its end and the next pass looks up the next cluster.
            count = count < left ? count : left;
            if (writing) {
                if ((res = disk_write_sectors(vol, in, sector, count)) != FR_OK) {
                    return res;
                }
                // Direct transfers bypass the window, which may hold one of the same sectors. The
                // window call comes after a write, when the disk has the new bytes, but before a
                // read, since a dirty window can be newer than the disk.
                window_after_direct_write(vol, in, sector, count);
            } else if ((res = window_before_direct_read(vol, sector, count)) != FR_OK ||
                       (res = disk_read_sectors(vol, out, sector, count)) != FR_OK) {
                return res;
            }
            step = count * FAT_SECTOR_SIZE;
        } else {
            // A sector that starts at the end of the file holds nothing worth reading.
            bool fresh = writing && in_sector == 0 && fp->pos == fp->size;
            if ((res = fresh ? window_claim_zeroed(vol, sector) : window_load(vol, sector)) != FR_OK) {
                return res;
            }
            step = FAT_SECTOR_SIZE - in_sector;
            step = step < remain ? step : remain;
            if (writing) {
                memcpy(vol->window + in_sector, in, step);
                vol->window_dirty = 1;
            } else {
                memcpy(out, vol->window + in_sector, step);
            }
        }
        if (writing) {
            in += step;
        } else {
            out += step;
        }
        // Position, *done and size advance after each piece, so if a later piece fails they still
        // describe what was moved.
        fp->pos += step;
        *done += step;
        remain -= step;
        if (fp->pos > fp->size) {
            fp->size = fp->pos;
        }
        fp->flags |= writing ? FILE_DIRTY : 0;
    }
    return FR_OK;
}

static FRESULT file_check_mode(fat_file_t *fp, uint8_t mode) {
    FRESULT res = file_check(fp);
    return res != FR_OK ? res : (fp->mode & mode) ? FR_OK : FR_DENIED;
}

FRESULT f_read(fat_file_t *fp, void *buf, uint32_t len, uint32_t *done) {
    *done = 0;
    FRESULT res = file_check_mode(fp, FAT_READ);
    if (res != FR_OK) {
        return res;
    }
    // The subtraction cannot wrap because pos <= size. Reading at the end gives remain 0, so FR_OK
    // with *done at 0.
    uint32_t remain = fp->size - fp->pos < len ? fp->size - fp->pos : len;
    return transfer(fp, static_cast<uint8_t *>(buf), nullptr, remain, done);
}

FRESULT f_write(fat_file_t *fp, const void *buf, uint32_t len, uint32_t *done) {
    *done = 0;
    FRESULT res = file_check_mode(fp, FAT_WRITE);
    // The entry check must come before transfer, which could otherwise write into clusters that
    // now belong to another file.
    if (res != FR_OK || (res = check_writable(fp->vol)) != FR_OK || (res = file_check_entry(fp)) != FR_OK) {
        return res;
    }
    // A file can hold at most 0xFFFFFFFF bytes. At position 0xFFFFFF00 a write of 1000 is cut to
    // 255, reported through *done with FR_OK.
    uint32_t remain = 0xFFFFFFFF - fp->pos < len ? 0xFFFFFFFF - fp->pos : len;
    return transfer(fp, nullptr, static_cast<const uint8_t *>(buf), remain, done);
}

FRESULT f_lseek(fat_file_t *fp, uint64_t offset) {
    FRESULT res = file_check(fp);
    if (res != FR_OK) {
        return res;
    }
    // The map request is a special offset value, so it must be caught before the range tests treat
    // it as a position.
    if (offset == FAT_SEEK_BUILD_MAP) {
        return build_map(fp);
    }
    if (offset > fp->size) {
        // A handle without FAT_WRITE cannot grow the file, so its seek stops at the end.
        if (!(fp->mode & FAT_WRITE)) {
            offset = fp->size;
        } else if (offset > 0xFFFFFFFF) {
            return FR_INVALID_PARAMETER;
        } else if ((res = check_writable(fp->vol)) != FR_OK || (res = file_check_entry(fp)) != FR_OK ||
                   (res = grow_with_zeros(fp, uint32_t(offset))) != FR_OK) {
            return res;
        }
        // Growth may have stopped early on a full volume, so the position takes the size really
        // reached and pos <= size holds.
        offset = offset < fp->size ? offset : fp->size;
    }
    fp->pos = uint32_t(offset);
    return FR_OK;
}

FRESULT f_truncate(fat_file_t *fp) {
    FRESULT res = file_check_mode(fp, FAT_WRITE);
    if (res != FR_OK) {
        return res;
    }
    fat_volume_t *vol = fp->vol;
    if (fp->pos >= fp->size) {
        return FR_OK;
    }
    if ((res = check_writable(vol)) != FR_OK || (res = file_check_entry(fp)) != FR_OK) {
        return res;
    }
    // Other handles on this file may hold clusters from the part being cut, so they are made to
    // check again. This handle has just passed the check and takes the new count at once.
    note_release(vol);
    fp->release_count = vol->release_count;
    fp->cluster_map = nullptr;
    if (fp->pos == 0) {
        res = chain_free(vol, fp->start_cluster);
        fp->start_cluster = 0;
        fp->cluster = 0;
    } else {
        // Subtracting 1 keeps a boundary from counting the next cluster: with 4096-byte clusters,
        // position 8192 ends in block 1 and position 8193 in block 2.
        uint32_t last_index = (fp->pos - 1) / cluster_bytes(vol);
        uint32_t last, rest;
        if ((res = file_cluster(fp, last_index, false, &last)) != FR_OK) {
            return res;
        }
        if (last == 0) {
            return FR_INT_ERR;
        }
        // The new last cluster gets its end mark before the rest is freed, so the kept chain does
        // not run into free clusters.
        if ((res = chain_next(vol, last, &rest)) == FR_OK && rest != 0 &&
            (res = fat_put(vol, last, 0x0FFFFFFF)) == FR_OK) {
            res = chain_free(vol, rest);
        }
    }
    // An error from the chain calls just above still passes through here, so the shorter size is
    // kept and marked for f_sync before it is returned.
    fp->size = fp->pos;
    fp->flags |= FILE_DIRTY;
    return res;
}

FRESULT f_sync(fat_file_t *fp) {
    FRESULT res = file_check(fp);
    if (res != FR_OK || !(fp->mode & FAT_WRITE)) {
        return res;
    }
    fat_volume_t *vol = fp->vol;
    if ((res = file_check_entry(fp)) != FR_OK) {
        return res;
    }
    if (fp->flags & FILE_DIRTY) {
        if ((res = window_load(vol, fp->entry_sector)) != FR_OK) {
            return res;
        }
        uint8_t *e = vol->window + fp->entry_offset;
        // The clock value packs the date in the upper 16 bits and the time in the lower 16, hence
        // the shift for the date fields.
        uint32_t time = now(vol);
        entry_set_cluster(e, fp->start_cluster);
        store32(e + DIR_SIZE, fp->size);
        store16(e + DIR_WRITE_TIME, time);
        store16(e + DIR_WRITE_DATE, time >> 16);
        store16(e + DIR_ACCESS_DATE, time >> 16);
        e[DIR_ATTR] |= FAT_ATTR_ARCHIVE;
        vol->window_dirty = 1;
        // The entry now holds the new start cluster, so the value file_check_entry compares with
        // must follow it, or the next check would declare the file gone.
        fp->entry_cluster = fp->start_cluster;
        fp->flags &= uint8_t(~FILE_DIRTY);
    }
    // Runs even when the entry was clean, because file data may still be waiting in the window.
    return volume_sync(vol);
}

FRESULT f_close(fat_file_t *fp) {
    FRESULT res = file_check(fp);
    if (res != FR_OK) {
        return res;
    }
    // A file whose entry vanished has nowhere to record its state.
    bool gone = (fp->mode & FAT_WRITE) && file_check_entry(fp) == FR_INVALID_OBJECT;
    res = gone ? FR_OK : f_sync(fp);
    // The handle is closed even if the sync failed, so a second f_close returns FR_INVALID_OBJECT
    // and does not retry.
    fp->vol = nullptr;
    return res;
}
