// Internals shared by the files of the FAT kit.
#pragma once

#include "lib/fat/fat.h"

namespace fat {

// ---- Little-endian fields of on-disk records --------------------------------

inline uint16_t load16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void store32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Directory entry layout (32 bytes).
constexpr unsigned ENTRY_SIZE = 32;
constexpr unsigned ENTRIES_PER_SECTOR = FAT_SECTOR_SIZE / ENTRY_SIZE;
constexpr unsigned DIR_NAME = 0;        // 11 bytes, space padded
constexpr unsigned DIR_ATTR = 11;
constexpr unsigned DIR_CASE = 12;       // lower-case flags of the short name
constexpr unsigned DIR_CREATE_TIME = 14;
constexpr unsigned DIR_CREATE_DATE = 16;
constexpr unsigned DIR_ACCESS_DATE = 18;
constexpr unsigned DIR_CLUSTER_HI = 20;
constexpr unsigned DIR_WRITE_TIME = 22;
constexpr unsigned DIR_WRITE_DATE = 24;
constexpr unsigned DIR_CLUSTER_LO = 26;
constexpr unsigned DIR_SIZE = 28;
constexpr uint8_t CASE_LOWER_BASE = 0x08;
constexpr uint8_t CASE_LOWER_EXT = 0x10;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;
constexpr uint8_t ENTRY_FREE = 0x00;    // first name byte: this and all later entries unused
constexpr uint8_t ENTRY_DELETED = 0xE5;
// Directories never exceed this many entries (2 MiB), which bounds every scan.
constexpr uint32_t MAX_DIR_ENTRIES = 65536;

// Cluster values at or above this end a chain.
constexpr uint32_t CLUSTER_END = 0x0FFFFFF8;
constexpr uint32_t CLUSTER_BAD = 0x0FFFFFF7;

// File record flag bits.
constexpr uint8_t FILE_DIRTY = 0x01;     // the directory entry needs updating
constexpr uint8_t FILE_GONE = 0x02;      // the directory entry was removed under the open file

// ---- Disk and window (window.cpp) ------------------------------------------

FRESULT disk_read_sectors(fat_volume_t *vol, uint8_t *buf, uint32_t sector, uint32_t count);
FRESULT disk_write_sectors(fat_volume_t *vol, const uint8_t *buf, uint32_t sector, uint32_t count);
FRESULT check_writable(fat_volume_t *vol);
FRESULT window_flush(fat_volume_t *vol);
FRESULT window_load(fat_volume_t *vol, uint32_t sector);
// Makes `sector` the window's sector filled with zeros, without reading it.
FRESULT window_claim_zeroed(fat_volume_t *vol, uint32_t sector);
// Keeps the window coherent around direct multi-sector transfers.
void window_after_direct_write(fat_volume_t *vol, const uint8_t *buf, uint32_t sector, uint32_t count);
FRESULT window_before_direct_read(fat_volume_t *vol, uint32_t sector, uint32_t count);
FRESULT volume_sync(fat_volume_t *vol);
uint32_t now(const fat_volume_t *vol);

// ---- Allocation table (table.cpp) -------------------------------------------

inline bool cluster_valid(const fat_volume_t *vol, uint32_t c) { return c >= 2 && c < vol->fat_entries; }
inline uint32_t cluster_sector(const fat_volume_t *vol, uint32_t c) {
    return vol->data_start + (c - 2) * vol->cluster_sectors;
}
inline uint32_t cluster_bytes(const fat_volume_t *vol) { return uint32_t(vol->cluster_sectors) * FAT_SECTOR_SIZE; }

FRESULT fat_get(fat_volume_t *vol, uint32_t cluster, uint32_t *value);
FRESULT fat_put(fat_volume_t *vol, uint32_t cluster, uint32_t value);
// The cluster after `cluster` in its chain: *next is 0 at the end of the
// chain; anything else that is not a valid cluster is FR_INT_ERR.
FRESULT chain_next(fat_volume_t *vol, uint32_t cluster, uint32_t *next);
// Frees the chain starting at `cluster` (0 does nothing).
FRESULT chain_free(fat_volume_t *vol, uint32_t cluster);
// Allocates a free cluster, marks it as end of chain and links it after
// `previous` (0 starts a new chain).  A full volume gives FR_DENIED.
FRESULT chain_extend(fat_volume_t *vol, uint32_t previous, uint32_t *cluster);
FRESULT count_free(fat_volume_t *vol, uint32_t *free_clusters);
// Writes zeros over a whole cluster.
FRESULT cluster_clear(fat_volume_t *vol, uint32_t cluster);

// ---- Names (name.cpp) ------------------------------------------------------

// One path component, parsed into vol->name: `units` UTF-16 units, the 8.3
// form in `short_name` and whether it needs long-name entries at all.
struct name_t {
    uint16_t units;
    bool needs_long;        // cannot be stored as a plain 8.3 name
    bool lossy;             // the 8.3 form had to change characters
    uint8_t case_flags;     // lower-case flags when stored without a long name
    bool is_dot;            // "." or ".."
    uint8_t basis_len;      // characters in the base part of the 8.3 form
    uint8_t short_name[11];
    uint8_t basis[8];       // the base part before any "~N" tail
};

// Parses the component at *path (up to "/" or the end), moving *path past it.
FRESULT name_parse(fat_volume_t *vol, const char **path, name_t *name);
uint16_t fold_case(uint16_t c);
uint8_t short_name_checksum(const uint8_t *short_name);
// Replaces the tail of name->short_name with "~N" style variant `attempt`.
void short_name_variant(const fat_volume_t *vol, name_t *name, unsigned attempt);
// UTF-16 short name of an entry (at most 12 units), with its lower-case
// flags; returns the length.
unsigned short_name_decode(const uint8_t *entry, uint16_t *out);
// Writes UTF-16 units as UTF-8 with a NUL and returns the length without
// it, or SIZE_MAX if `out_len` is too small; a null `out` only measures.
size_t name_to_utf8(const uint16_t *units, unsigned count, char *out, size_t out_len);
void name_dot(name_t *name, bool dotdot);

// ---- Directories (dir.cpp) ---------------------------------------------------

struct cursor_t {
    uint32_t start;         // first cluster, 0 for the root
    uint32_t cluster;       // current cluster, 0 inside a fixed root
    uint32_t sector;
    uint32_t index;
};

// Where a directory search found its entry.
struct found_t {
    uint32_t dir;           // directory start cluster, 0 for the root
    uint32_t index;         // index of the short entry
    uint32_t first_index;   // index of its first long-name entry (== index without one)
    uint32_t sector;        // sector and byte offset of the short entry
    uint16_t offset;
    uint8_t entry[ENTRY_SIZE];
};

FRESULT cursor_open(fat_volume_t *vol, cursor_t *cur, uint32_t start);
// FR_NO_FILE past the end; with `extend` the directory grows instead.
FRESULT cursor_next(fat_volume_t *vol, cursor_t *cur, bool extend);
FRESULT cursor_seek(fat_volume_t *vol, cursor_t *cur, uint32_t index);
uint8_t *cursor_entry(fat_volume_t *vol, const cursor_t *cur, FRESULT *res);

uint32_t entry_cluster(const fat_volume_t *vol, const uint8_t *entry);
void entry_set_cluster(uint8_t *entry, uint32_t cluster);
// Sets all of a new entry's times to now.
void entry_stamp_new(fat_volume_t *vol, uint8_t *entry);

// Reads the next live entry of a listing, with its long name (or short name)
// in vol->name; *units is 0 at the end.
FRESULT dir_read(fat_volume_t *vol, cursor_t *cur, found_t *found, unsigned *units);
FRESULT dir_find(fat_volume_t *vol, uint32_t dir, const name_t *name, found_t *found);
// Adds entries for `name` (long name in vol->name) to `dir`; the short entry
// is copied from `entry` apart from its name.
FRESULT dir_register(fat_volume_t *vol, uint32_t dir, name_t *name, const uint8_t *entry, found_t *found);
FRESULT dir_remove(fat_volume_t *vol, const found_t *found);
// Writes a modified copy of a found short entry back.
FRESULT dir_update(fat_volume_t *vol, const found_t *found);
FRESULT dir_is_empty(fat_volume_t *vol, uint32_t dir);
// Finds `count` consecutive unused entries, growing the directory if needed;
// *past_end tells that the run took the end marker, which the caller then
// moves behind its new entries with dir_mark_end (cursor on the last one).
FRESULT dir_allocate(fat_volume_t *vol, uint32_t dir, unsigned count, uint32_t *first, bool *past_end);
FRESULT dir_mark_end(fat_volume_t *vol, cursor_t *cur);
// The parent of directory `dir` (not the root) from its ".." entry.
FRESULT dir_parent(fat_volume_t *vol, uint32_t dir, uint32_t *parent, found_t *found);
// Re-reads the stored name of a found entry into vol->name.
FRESULT dir_stored_name(fat_volume_t *vol, const found_t *found, unsigned *units);

// Result of following a path.
struct path_t {
    uint32_t dir;           // directory holding the last component (0 = root)
    bool is_dir_itself;     // no last component: the path names `dir` ("/", ".", "a/..")
    bool found;             // the last component exists (in `entry`)
    name_t name;            // the last component, with its long form in vol->name
    found_t entry;
};

// FR_OK whether or not the last component exists (see path->found);
// FR_NO_PATH if a directory on the way is missing.
FRESULT path_follow(fat_volume_t *vol, const char *path, path_t *out);
// The start cluster of the directory named by a followed path.
FRESULT path_directory(fat_volume_t *vol, const path_t *path, uint32_t *cluster);

// ---- Volume (mount.cpp, window.cpp) -------------------------------------------

// Open writable files check their entry when this changes.
inline void note_release(fat_volume_t *vol) { vol->release_count++; }
FRESULT volume_check(fat_volume_t *vol);
FRESULT volume_check_writable(fat_volume_t *vol);
FRESULT disk_ready(fat_volume_t *vol);
uint32_t disk_sector_count(fat_volume_t *vol);
// First sector and size (0 if unknown) of the volume's area on the disk.
FRESULT volume_locate(fat_volume_t *vol, uint32_t *start, uint32_t *size);

}  // namespace fat
