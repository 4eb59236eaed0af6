// The file allocation table: entries, chains, allocation and the free count.
//
// Entries are 12, 16 or 28 bits.  Values are normalised on the way out so the
// rest of the kit sees FAT32 numbers: end-of-chain >= CLUSTER_END, bad
// clusters CLUSTER_BAD, free 0.  Every chain walk is bounded by the cluster
// count, so a loop in a damaged table ends with FR_INT_ERR.
#include "lib/fat/fat_private.h"

namespace fat {

// Finds table entries through the volume's window and builds the chain operations on top of them.
// Entry widths matter only in fat_get and fat_put; the rest works with normalised values, where 0
// as a next cluster means the end of a chain. A change may stay in the window until another sector
// is loaded or the window is flushed, so a caller finishes with volume_sync. The pointer handed
// out here is good only until the next window_load.
static FRESULT load_byte(fat_volume_t *vol, uint32_t offset, uint8_t **byte) {
    FRESULT res = window_load(vol, vol->fat_start + offset / FAT_SECTOR_SIZE);
    *byte = vol->window + offset % FAT_SECTOR_SIZE;
    return res;
}

FRESULT fat_get(fat_volume_t *vol, uint32_t cluster, uint32_t *value) {
    if (!cluster_valid(vol, cluster)) {
        return FR_INT_ERR;
    }
    uint8_t *p;
    FRESULT res;
    switch (vol->fs_type) {
        case 12: {
            // An entry takes one and a half bytes. Cluster 4 starts at byte 6 and uses the low 12
            // bits of bytes 6 and 7; cluster 5 starts at byte 7 and uses the high 12 bits of bytes
            // 7 and 8.
            uint32_t offset = cluster + cluster / 2;
            if ((res = load_byte(vol, offset, &p)) != FR_OK) {
                return res;
            }
            // Copied out before the second load, since the entry may cross into the next sector
            // and replace the window. With 512-byte sectors cluster 341 does so, at bytes 511 and
            // 512.
            uint32_t v = *p;
            if ((res = load_byte(vol, offset + 1, &p)) != FR_OK) {
                return res;
            }
            v |= uint32_t(*p) << 8;
            v = (cluster & 1) ? v >> 4 : v & 0xFFF;
            *value = v >= 0xFF8 ? CLUSTER_END : v == 0xFF7 ? CLUSTER_BAD : v;
            return FR_OK;
        }
        case 16: {
            if ((res = load_byte(vol, cluster * 2, &p)) != FR_OK) {
                return res;
            }
            uint32_t v = load16(p);
            *value = v >= 0xFFF8 ? CLUSTER_END : v == 0xFFF7 ? CLUSTER_BAD : v;
            return FR_OK;
        }
        default:
            if ((res = load_byte(vol, cluster * 4, &p)) != FR_OK) {
                return res;
            }
            *value = load32(p) & 0x0FFFFFFF;
            return FR_OK;
    }
}

FRESULT fat_put(fat_volume_t *vol, uint32_t cluster, uint32_t value) {
    if (!cluster_valid(vol, cluster)) {
        return FR_INT_ERR;
    }
    uint8_t *p;
    FRESULT res;
    switch (vol->fs_type) {
        case 12: {
            uint32_t offset = cluster + cluster / 2;
            // Storing 0xABC for an even cluster writes 0xBC, then 0xA in the low half of the next
            // byte. For an odd one, 0xC goes in the high half of the first byte and 0xAB in the
            // second. The other halves belong to a neighbour and are kept.
            value &= 0xFFF;
            if ((res = load_byte(vol, offset, &p)) != FR_OK) {
                return res;
            }
            *p = (cluster & 1) ? uint8_t((*p & 0x0F) | (value << 4)) : uint8_t(value);
            // Marked now because loading the second byte may move the window, which would drop an
            // unmarked change.
            vol->window_dirty = 1;
            if ((res = load_byte(vol, offset + 1, &p)) != FR_OK) {
                return res;
            }
            *p = (cluster & 1) ? uint8_t(value >> 4) : uint8_t((*p & 0xF0) | (value >> 8));
            break;
        }
        case 16:
            if ((res = load_byte(vol, cluster * 2, &p)) != FR_OK) {
                return res;
            }
            store16(p, value);
            break;
        default:
            if ((res = load_byte(vol, cluster * 4, &p)) != FR_OK) {
                return res;
            }
            // The top four bits are not part of the 28-bit value and keep what the disk had.
            store32(p, (load32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
            break;
    }
    vol->window_dirty = 1;
    return FR_OK;
}

FRESULT chain_next(fat_volume_t *vol, uint32_t cluster, uint32_t *next) {
    uint32_t value;
    FRESULT res = fat_get(vol, cluster, &value);
    if (res != FR_OK) {
        return res;
    }
    if (value >= CLUSTER_END) {
        *next = 0;
        return FR_OK;
    }
    // A free or bad entry inside a chain means a damaged table, so it is an error and not an end.
    if (!cluster_valid(vol, value)) {
        return FR_INT_ERR;
    }
    *next = value;
    return FR_OK;
}

static void note_freed(fat_volume_t *vol, uint32_t count) {
    // 0xFFFFFFFF means that the count is unknown; adding 1 would wrap it to 0.
    if (vol->free_clusters != 0xFFFFFFFF) {
        vol->free_clusters += count;
        vol->fsinfo_dirty = 1;
    }
}

FRESULT chain_free(fat_volume_t *vol, uint32_t cluster) {
    for (uint32_t steps = 0; cluster != 0; steps++) {
        if (steps >= vol->fat_entries) {
            return FR_INT_ERR;
        }
        uint32_t next;
        // The link is read before the entry is cleared, as clearing destroys it.
        FRESULT res = chain_next(vol, cluster, &next);
        if (res != FR_OK) {
            return res;
        }
        if ((res = fat_put(vol, cluster, 0)) != FR_OK) {
            return res;
        }
        note_freed(vol, 1);
        cluster = next;
    }
    return FR_OK;
}

FRESULT chain_extend(fat_volume_t *vol, uint32_t previous, uint32_t *cluster) {
    // The free count is not trusted here: another writer of the disk (a USB
    // host) may have freed clusters without updating it.
    uint32_t candidate = vol->last_allocated;
    // Starting at 2 gives one try for each cluster. With fat_entries 10 and last_allocated 9, the
    // search wraps to 2 and ends at 9 after eight tries.
    for (uint32_t tries = 2; tries < vol->fat_entries; tries++) {
        candidate = candidate + 1 < vol->fat_entries ? candidate + 1 : 2;
        uint32_t value;
        FRESULT res = fat_get(vol, candidate, &value);
        if (res != FR_OK) {
            return res;
        }
        if (value != 0) {
            continue;
        }
        // The new cluster gets its end mark before previous points to it, so the chain never leads
        // to a free entry.
        if ((res = fat_put(vol, candidate, 0x0FFFFFFF)) != FR_OK) {
            return res;
        }
        if (previous != 0 && (res = fat_put(vol, previous, candidate)) != FR_OK) {
            return res;
        }
        vol->last_allocated = candidate;
        if (vol->free_clusters != 0xFFFFFFFF) {
            // A free cluster found while the count says 0 proves the count wrong, so it becomes
            // unknown and count_free will scan again.
            vol->free_clusters = vol->free_clusters ? vol->free_clusters - 1 : 0xFFFFFFFF;
        }
        vol->fsinfo_dirty = 1;
        *cluster = candidate;
        return FR_OK;
    }
    vol->free_clusters = 0;
    return FR_DENIED;
}

FRESULT count_free(fat_volume_t *vol, uint32_t *free_clusters) {
    // Catches both the unknown mark and an impossible count: with fat_entries 10 at most 8
    // clusters can be free.
    if (vol->free_clusters > vol->fat_entries - 2) {
        uint32_t count = 0;
        for (uint32_t c = 2; c < vol->fat_entries; c++) {
            uint32_t value;
            FRESULT res = fat_get(vol, c, &value);
            if (res != FR_OK) {
                return res;
            }
            count += value == 0;
        }
        vol->free_clusters = count;
        vol->fsinfo_dirty = 1;
    }
    *free_clusters = vol->free_clusters;
    return FR_OK;
}

FRESULT cluster_clear(fat_volume_t *vol, uint32_t cluster) {
    uint32_t sector = cluster_sector(vol, cluster);
    for (unsigned i = 0; i < vol->cluster_sectors; i++) {
        FRESULT res = window_claim_zeroed(vol, sector + i);
        if (res != FR_OK) {
            return res;
        }
    }
    // Each claim writes out the sector before it, so only the last one is still waiting here.
    return window_flush(vol);
}

}  // namespace fat
