// The FAT file-system kit: FAT12, FAT16 and FAT32 volumes with long file
// names, on 512-byte sectors.
//
// The kit keeps no global state and allocates nothing: the caller owns every
// record (volume, file, directory, file information) and the kit works inside
// them.  Each volume has one 512-byte window buffer through which all
// metadata and partial-sector file data pass.  The kit is not thread-safe;
// the caller serialises every call on a volume.
//
// Every value read from the disk is checked before use: a damaged volume
// gives FR_NO_FILESYSTEM at mount or FR_INT_ERR later, never a crash or a
// hang.  Paths are UTF-8 with "/" as separator, relative to the volume's
// current directory unless they start with "/".
#pragma once

#include <cstddef>
#include <cstdint>

// Results of every operation.  The numbers are part of the interface: other
// layers store and compare them.
enum FRESULT {
    FR_OK = 0,
    FR_DISK_ERR,             // a disk callback failed
    FR_INT_ERR,              // the volume's structures are inconsistent
    FR_NOT_READY,            // the disk reports no medium
    FR_NO_FILE,              // the last path component does not exist
    FR_NO_PATH,              // a directory on the way does not exist
    FR_INVALID_NAME,         // the path is malformed
    FR_DENIED,               // not allowed here (full volume, non-empty directory, ...)
    FR_EXIST,                // the name is taken
    FR_INVALID_OBJECT,       // the file or directory record is not open on a mounted volume
    FR_WRITE_PROTECTED,      // the disk refuses writes
    FR_INVALID_DRIVE,        // no such partition
    FR_NOT_ENABLED,          // the volume is not mounted
    FR_NO_FILESYSTEM,        // no valid FAT volume found
    FR_MKFS_ABORTED,         // the requested format does not fit the disk
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,      // a caller-supplied buffer is too small
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
};

// ---- Disk interface the caller provides ------------------------------------

enum fat_disk_result_t {
    FAT_DISK_OK = 0,
    FAT_DISK_ERROR,
    FAT_DISK_WRITE_PROTECTED,
    FAT_DISK_NOT_READY,
    FAT_DISK_BAD_PARAMETER,
};

// Status bits returned by the status callback.
constexpr uint8_t FAT_STATUS_NOT_INITIALISED = 0x01;
constexpr uint8_t FAT_STATUS_NO_MEDIA = 0x02;
constexpr uint8_t FAT_STATUS_WRITE_PROTECTED = 0x04;

// Control requests.  SECTOR_COUNT and SECTOR_SIZE store a uint32_t at `buf`.
enum fat_ioctl_t : uint8_t {
    FAT_IOCTL_INIT = 1,
    FAT_IOCTL_SYNC = 3,
    FAT_IOCTL_SECTOR_COUNT = 4,
    FAT_IOCTL_SECTOR_SIZE = 5,
};

// The disk behind a volume: the firmware's disk_read, disk_write,
// disk_ioctl, disk_status and get_fattime.  `drive` in the volume record is
// passed back to every callback, so one table serves any number of disks.  The status
// callback is asked before every write and at mount; get_fattime returns the
// current time in FAT form (bits 31-25 year since 1980, 24-21 month, 20-16
// day, 15-11 hour, 10-5 minute, 4-0 seconds / 2).
struct fat_disk_ops_t {
    fat_disk_result_t (*read)(void *drive, uint8_t *buf, uint32_t sector, uint32_t count);
    fat_disk_result_t (*write)(void *drive, const uint8_t *buf, uint32_t sector, uint32_t count);
    fat_disk_result_t (*ioctl)(void *drive, uint8_t request, void *buf);
    uint8_t (*status)(void *drive);
    uint32_t (*get_fattime)(void);
};

// ---- Records ----------------------------------------------------------------

constexpr uint32_t FAT_SECTOR_SIZE = 512;
constexpr unsigned FAT_MAX_NAME_UNITS = 255;          // UTF-16 units of a long name
constexpr unsigned FAT_MAX_NAME_BYTES = 3 * FAT_MAX_NAME_UNITS + 1;  // as UTF-8 with NUL

// A volume.  Before f_mount or f_mkfs the caller sets `ops`, `drive` and
// `partition`; everything else belongs to the kit.  `window`,
// `window_sector` and `fat_start` may be read by a caller that writes the
// disk behind the kit's back and has to keep the cached sector coherent.
struct fat_volume_t {
    const fat_disk_ops_t *ops;
    void *drive;
    uint8_t partition;            // 0: no partition table (or the first entry if sector 0 is one); 1-4: that MBR entry

    uint8_t fs_type;              // 0 unmounted, else 12, 16 or 32
    uint8_t window_dirty;
    uint8_t fsinfo_dirty;
    uint8_t fat_count;            // copies of the table kept in step (1 or 2)
    uint8_t cluster_sectors;      // sectors per cluster, a power of two up to 128
    uint16_t mount_id;            // changes at every mount; open records compare it
    uint16_t release_count;       // changes whenever an entry is removed or a chain cut
    uint16_t root_entries;        // FAT12/16: entries of the fixed root directory
    uint32_t fat_entries;         // clusters + 2: valid cluster numbers are 2 .. fat_entries - 1
    uint32_t fat_sectors;         // size of one table copy
    uint32_t volume_start;        // first sector of the volume (the boot sector)
    uint32_t fat_start;           // first sector of the (first active) table copy
    uint32_t root_start;          // FAT12/16: first root sector; FAT32: root cluster
    uint32_t data_start;          // first sector of cluster 2
    uint32_t fsinfo_sector;       // FAT32 only, absolute
    uint32_t free_clusters;       // 0xFFFFFFFF while unknown (set it so after others wrote the tables)
    uint32_t last_allocated;      // allocation search starts after this cluster
    uint32_t cwd_cluster;         // current directory, 0 for the root
    uint32_t window_sector;       // sector held in `window`, 0xFFFFFFFF for none
    uint8_t window[FAT_SECTOR_SIZE];
    uint16_t name[FAT_MAX_NAME_UNITS + 1];  // long-name work area of the current operation
};

// Mode flags of f_open.
constexpr uint8_t FAT_READ = 0x01;
constexpr uint8_t FAT_WRITE = 0x02;
constexpr uint8_t FAT_OPEN_EXISTING = 0x00;
constexpr uint8_t FAT_CREATE_NEW = 0x04;     // fails with FR_EXIST if it exists
constexpr uint8_t FAT_CREATE_ALWAYS = 0x08;  // truncates an existing file
constexpr uint8_t FAT_OPEN_ALWAYS = 0x10;    // creates a missing file
constexpr uint8_t FAT_OPEN_APPEND = 0x30;    // open always, positioned at the end

// Seek to this offset to build the fast-seek cluster map (see fat_file_t).
constexpr uint64_t FAT_SEEK_BUILD_MAP = UINT64_MAX;

// An open file.  Zero-initialise or f_open it; after f_close it is inert.
//
// A writable file whose directory entry is removed, renamed or replaced
// through another path while it is open can no longer write (writes give
// FR_INVALID_OBJECT and closing just forgets it): its clusters may belong
// to another file by then.  Reading continues as before.
//
// Fast seek: point `cluster_map` at an array whose element 0 holds its
// length in elements, then call f_lseek(fp, FAT_SEEK_BUILD_MAP).  The kit
// fills it with (run length, first cluster) pairs ending with 0, so seeks and
// reads find clusters without walking the table.  If the array is too short
// the result is FR_NOT_ENOUGH_CORE, element 0 then holds the length needed,
// and the map is not used.  Any change of the file's allocation drops it.
struct fat_file_t {
    fat_volume_t *vol;
    uint16_t mount_id;
    uint8_t mode;
    uint8_t flags;                // kit-internal state bits
    uint32_t size;
    uint32_t pos;
    uint32_t start_cluster;
    uint32_t cluster;             // cached: cluster number `cluster_index` of the chain
    uint32_t cluster_index;
    uint32_t entry_sector;        // where the directory entry lives
    uint16_t entry_offset;
    uint16_t release_count;       // the volume's count when the entry was last known intact
    uint32_t entry_cluster;       // the start cluster the entry records
    uint32_t *cluster_map;
};

// An open directory (f_opendir).
struct fat_dir_t {
    fat_volume_t *vol;
    uint16_t mount_id;
    uint32_t start_cluster;       // 0 for the root
    uint32_t cluster;
    uint32_t sector;
    uint32_t index;               // next entry to read
};

// Attribute bits.
constexpr uint8_t FAT_ATTR_READ_ONLY = 0x01;
constexpr uint8_t FAT_ATTR_HIDDEN = 0x02;
constexpr uint8_t FAT_ATTR_SYSTEM = 0x04;
constexpr uint8_t FAT_ATTR_VOLUME = 0x08;
constexpr uint8_t FAT_ATTR_DIRECTORY = 0x10;
constexpr uint8_t FAT_ATTR_ARCHIVE = 0x20;

// What f_stat and f_readdir report.  `date` and `time` are the FAT forms of
// the last modification (the high and low halves of get_fattime's value).
struct fat_info_t {
    uint32_t size;
    uint16_t date;
    uint16_t time;
    uint8_t attrib;
    char name[FAT_MAX_NAME_BYTES];  // UTF-8; empty at the end of a directory
};

// ---- Formatting ---------------------------------------------------------

constexpr uint8_t FAT_FORMAT_FAT = 0x01;     // FAT12 or FAT16, whichever the size gives
constexpr uint8_t FAT_FORMAT_FAT32 = 0x02;
constexpr uint8_t FAT_FORMAT_ANY = 0x03;

struct fat_mkfs_options_t {
    uint8_t format;               // FAT_FORMAT_* (0 means any)
    uint32_t cluster_bytes;       // 0 chooses by size, else a power of two 512 .. 65536
    uint32_t volume_id;           // 0 takes the FAT time
};

// ---- Operations ---------------------------------------------------------------

FRESULT f_mount(fat_volume_t *vol);
// Formats the volume (inside partition `vol->partition` if set, else the
// whole disk without a partition table) and mounts it.  `work` (optional)
// speeds up clearing the tables; a size that no allowed FAT type fits gives
// FR_MKFS_ABORTED, so a caller can retry with another format.
FRESULT f_mkfs(fat_volume_t *vol, const fat_mkfs_options_t *opt, void *work, size_t work_len);
FRESULT f_setlabel(fat_volume_t *vol, const char *label);
// `label` receives up to 11 characters and a NUL; `serial` may be null.
FRESULT f_getlabel(fat_volume_t *vol, char *label, uint32_t *serial);
FRESULT f_getfree(fat_volume_t *vol, uint32_t *free_clusters);

FRESULT f_open(fat_volume_t *vol, fat_file_t *fp, const char *path, uint8_t mode);
FRESULT f_read(fat_file_t *fp, void *buf, uint32_t len, uint32_t *done);
// A full volume ends the write early with FR_OK and *done < len.
FRESULT f_write(fat_file_t *fp, const void *buf, uint32_t len, uint32_t *done);
// Past the end: read-only files stop at the end; writable files grow (the
// gap reads as zeros) as far as free space allows.
FRESULT f_lseek(fat_file_t *fp, uint64_t offset);
FRESULT f_truncate(fat_file_t *fp);   // cuts the file at the current position
FRESULT f_sync(fat_file_t *fp);
FRESULT f_close(fat_file_t *fp);
inline uint32_t f_tell(const fat_file_t *fp) { return fp->pos; }
inline uint32_t f_size(const fat_file_t *fp) { return fp->size; }

// Directory listing skips "." and "..", volume labels and deleted entries.
// f_readdir with a null `info` rewinds.
FRESULT f_opendir(fat_volume_t *vol, fat_dir_t *dp, const char *path);
FRESULT f_readdir(fat_dir_t *dp, fat_info_t *info);
FRESULT f_closedir(fat_dir_t *dp);

FRESULT f_stat(fat_volume_t *vol, const char *path, fat_info_t *info);
// Removes a file or an empty directory (a non-empty one gives FR_DENIED).
FRESULT f_unlink(fat_volume_t *vol, const char *path);
// The new name must not exist; it may lie in another directory.
FRESULT f_rename(fat_volume_t *vol, const char *old_path, const char *new_path);
FRESULT f_mkdir(fat_volume_t *vol, const char *path);
FRESULT f_chdir(fat_volume_t *vol, const char *path);
FRESULT f_getcwd(fat_volume_t *vol, char *buf, size_t len);
// Sets the modification date and time from info->date and info->time.
FRESULT f_utime(fat_volume_t *vol, const char *path, const fat_info_t *info);
