// Operations on names: stat, listing, removal, renaming, directories and the
// current directory.
#include <cstring>

#include "lib/fat/fat_private.h"

using namespace fat;

// Carries out the calls on paths and open directories, leaving lookup, directory entries and
// cluster chains to helpers. Path calls check the volume, resolve the path into a path_t and then
// act on the entry or directory it describes. Names travel through the shared buffer vol->name, so
// a name must be used before the next lookup or directory read replaces it. Calls that change the
// disk end in volume_sync when they succeed, because a changed sector may still be only in the
// window.
static void fill_info(const uint8_t *entry, unsigned units, const uint16_t *name, fat_info_t *info) {
    info->size = load32(entry + DIR_SIZE);
    info->date = load16(entry + DIR_WRITE_DATE);
    info->time = load16(entry + DIR_WRITE_TIME);
    info->attrib = entry[DIR_ATTR] & 0x3F;
    name_to_utf8(name, units, info->name, sizeof info->name);
}

// Follows a path that must name an existing entry (not the root).
static FRESULT existing(fat_volume_t *vol, const char *path, path_t *p) {
    FRESULT res = path_follow(vol, path, p);
    if (res != FR_OK) {
        return res;
    }
    return p->is_dir_itself ? FR_INVALID_NAME : p->found ? FR_OK : FR_NO_FILE;
}

FRESULT f_stat(fat_volume_t *vol, const char *path, fat_info_t *info) {
    path_t p;
    unsigned units;
    FRESULT res = volume_check(vol);
    if (res == FR_OK && (res = existing(vol, path, &p)) == FR_OK &&
        (res = dir_stored_name(vol, &p.entry, &units)) == FR_OK) {
        // dir_stored_name has put the name in vol->name, so info gets the spelling on disk and not
        // the one typed in the path.
        fill_info(p.entry.entry, units, vol->name, info);
    }
    return res;
}

static FRESULT dir_check(fat_dir_t *dp) {
    // A handle is good only while its mount_id equals the volume's. The null tests come first
    // because the later ones read through dp and dp->vol.
    if (dp == nullptr || dp->vol == nullptr || dp->vol->fs_type == 0 || dp->mount_id != dp->vol->mount_id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

FRESULT f_opendir(fat_volume_t *vol, fat_dir_t *dp, const char *path) {
    // Cleared first, so that a failed open leaves a handle that dir_check refuses.
    dp->vol = nullptr;
    path_t p;
    uint32_t cluster;
    cursor_t cur;
    FRESULT res = volume_check(vol);
    if (res != FR_OK || (res = path_follow(vol, path, &p)) != FR_OK ||
        (res = path_directory(vol, &p, &cluster)) != FR_OK || (res = cursor_open(vol, &cur, cluster)) != FR_OK) {
        return res;
    }
    *dp = {vol, vol->mount_id, cur.start, cur.cluster, cur.sector, cur.index};
    return FR_OK;
}

// Rebuilds a cursor from the position saved in the handle, moves it and saves it back. A null info
// rewinds to the first entry instead of reading one.
FRESULT f_readdir(fat_dir_t *dp, fat_info_t *info) {
    FRESULT res = dir_check(dp);
    if (res != FR_OK) {
        return res;
    }
    cursor_t cur{dp->start_cluster, dp->cluster, dp->sector, dp->index};
    if (info == nullptr) {
        res = cursor_open(dp->vol, &cur, dp->start_cluster);
    } else {
        found_t found;
        unsigned units;
        res = dir_read(dp->vol, &cur, &found, &units);
        if (res == FR_OK) {
            // At the end of the directory dir_read gives FR_OK with zero units, so the caller sees
            // an empty info->name.
            fill_info(found.entry, units, dp->vol->name, info);
        }
    }
    dp->cluster = cur.cluster;
    dp->sector = cur.sector;
    dp->index = cur.index;
    return res;
}

FRESULT f_closedir(fat_dir_t *dp) {
    FRESULT res = dir_check(dp);
    if (res == FR_OK) {
        dp->vol = nullptr;
    }
    return res;
}

FRESULT f_unlink(fat_volume_t *vol, const char *path) {
    path_t p;
    FRESULT res = volume_check_writable(vol);
    if (res != FR_OK || (res = existing(vol, path, &p)) != FR_OK) {
        return res;
    }
    const uint8_t *e = p.entry.entry;
    uint32_t cluster = entry_cluster(vol, e);
    if (e[DIR_ATTR] & FAT_ATTR_READ_ONLY) {
        return FR_DENIED;
    }
    if (e[DIR_ATTR] & FAT_ATTR_DIRECTORY) {
        if (!cluster_valid(vol, cluster)) {
            return FR_INT_ERR;
        }
        // Removing this directory would leave cwd_cluster on a freed chain. A directory above the
        // current one is not empty, so the next test stops it.
        if (cluster == vol->cwd_cluster) {
            return FR_DENIED;
        }
        if ((res = dir_is_empty(vol, cluster)) != FR_OK) {
            return res;
        }
    } else if (cluster != 0 && !cluster_valid(vol, cluster)) {
        return FR_INT_ERR;
    }
    note_release(vol);
    // The entry goes before its chain. A failure in between then leaves clusters that no entry
    // uses, while the reverse order could leave an entry pointing at clusters free for reuse. For
    // an empty file cluster is 0 and chain_free does nothing.
    if ((res = dir_remove(vol, &p.entry)) != FR_OK || (res = chain_free(vol, cluster)) != FR_OK) {
        return res;
    }
    return volume_sync(vol);
}

FRESULT f_mkdir(fat_volume_t *vol, const char *path) {
    path_t p;
    FRESULT res = volume_check_writable(vol);
    if (res != FR_OK || (res = path_follow(vol, path, &p)) != FR_OK) {
        return res;
    }
    if (p.is_dir_itself || p.found) {
        return FR_EXIST;
    }
    uint32_t cluster;
    // A previous cluster of 0 starts a new chain, here of one cluster.
    if ((res = chain_extend(vol, 0, &cluster)) != FR_OK) {
        return res;
    }
    uint8_t entry[ENTRY_SIZE] = {};
    entry[DIR_ATTR] = FAT_ATTR_DIRECTORY;
    entry_stamp_new(vol, entry);
    // Zeroed entries after the two dots mark the end of the directory. cluster_clear leaves the
    // window on the cluster's last sector, so the first one is loaded again.
    if ((res = cluster_clear(vol, cluster)) == FR_OK &&
        (res = window_load(vol, cluster_sector(vol, cluster))) == FR_OK) {
        // "." and ".." open the new directory.
        for (unsigned i = 0; i < 2; i++) {
            uint8_t *dot = vol->window + i * ENTRY_SIZE;
            memcpy(dot, entry, ENTRY_SIZE);
            memset(dot, ' ', 11);
            memset(dot, '.', i + 1);
            entry_set_cluster(dot, i == 0 ? cluster : p.dir);
        }
        // Must be set before dir_register, which may load another sector: window_load writes the
        // old one back only if it is dirty.
        vol->window_dirty = 1;
        entry_set_cluster(entry, cluster);
        res = dir_register(vol, p.dir, &p.name, entry, &p.entry);
    }
    if (res != FR_OK) {
        // Gives the new cluster back. The result is ignored so that the caller gets the error that
        // stopped the call.
        chain_free(vol, cluster);
        return res;
    }
    return volume_sync(vol);
}

// Whether directory `dir` is `ancestor` or lies below it.
static FRESULT is_within(fat_volume_t *vol, uint32_t dir, uint32_t ancestor, bool *within) {
    for (uint32_t steps = 0; dir != 0; steps++) {
        if (dir == ancestor) {
            *within = true;
            return FR_OK;
        }
        found_t found;
        // Distinct directories cannot outnumber the clusters, so this many steps means that the
        // parent links form a loop.
        if (steps >= vol->fat_entries) {
            return FR_INT_ERR;
        }
        FRESULT res = dir_parent(vol, dir, &dir, &found);
        if (res != FR_OK) {
            return res;
        }
    }
    *within = false;
    return FR_OK;
}

// Writes the entry again under the new name and then removes the old one; the file's clusters stay
// where they are.
FRESULT f_rename(fat_volume_t *vol, const char *old_path, const char *new_path) {
    path_t from, to;
    FRESULT res = volume_check_writable(vol);
    if (res != FR_OK || (res = existing(vol, old_path, &from)) != FR_OK ||
        (res = path_follow(vol, new_path, &to)) != FR_OK) {
        return res;
    }
    if (to.is_dir_itself) {
        return FR_INVALID_NAME;
    }
    // Names compare without regard to case, so renaming "readme.txt" to "README.TXT" finds the
    // entry itself. That is allowed, while a hit on another entry is FR_EXIST.
    bool same_entry = to.found && to.entry.dir == from.entry.dir && to.entry.index == from.entry.index;
    if (to.found && !same_entry) {
        return FR_EXIST;
    }
    const uint8_t *e = from.entry.entry;
    bool is_dir = e[DIR_ATTR] & FAT_ATTR_DIRECTORY;
    uint32_t cluster = entry_cluster(vol, e);
    bool moves_dir = is_dir && to.dir != from.entry.dir;
    if (moves_dir) {
        bool within;
        if (!cluster_valid(vol, cluster)) {
            return FR_INT_ERR;
        }
        if ((res = is_within(vol, to.dir, cluster, &within)) != FR_OK) {
            return res;
        }
        if (within) {
            return FR_INVALID_NAME;   // a directory cannot move into itself
        }
    }
    found_t added;
    note_release(vol);
    // Adding before removing means that a failure in between leaves two entries for the data and
    // not none.
    if ((res = dir_register(vol, to.dir, &to.name, e, &added)) != FR_OK ||
        (res = dir_remove(vol, &from.entry)) != FR_OK) {
        return res;
    }
    if (moves_dir) {
        uint32_t parent;
        found_t dotdot;
        if ((res = dir_parent(vol, cluster, &parent, &dotdot)) != FR_OK) {
            return res;
        }
        // The ".." of a moved directory still names its old parent. is_within and f_getcwd climb
        // by these links, so it must follow the move.
        entry_set_cluster(dotdot.entry, to.dir);
        if ((res = dir_update(vol, &dotdot)) != FR_OK) {
            return res;
        }
    }
    return volume_sync(vol);
}

FRESULT f_chdir(fat_volume_t *vol, const char *path) {
    path_t p;
    uint32_t cluster;
    FRESULT res = volume_check(vol);
    if (res == FR_OK && (res = path_follow(vol, path, &p)) == FR_OK &&
        (res = path_directory(vol, &p, &cluster)) == FR_OK) {
        vol->cwd_cluster = cluster;
    }
    return res;
}

// Finds the entry of directory `child` in directory `parent`, leaving its
// name in vol->name.
static FRESULT name_in_parent(fat_volume_t *vol, uint32_t parent, uint32_t child, unsigned *units) {
    cursor_t cur;
    FRESULT res = cursor_open(vol, &cur, parent);
    // The climb knows a directory only by its cluster number, so its name is found by comparing
    // that number with each subdirectory entry of the parent.
    while (res == FR_OK) {
        found_t found;
        if ((res = dir_read(vol, &cur, &found, units)) != FR_OK) {
            break;
        }
        if (*units == 0) {
            return FR_INT_ERR;   // the directory is not listed in its parent
        }
        if ((found.entry[DIR_ATTR] & FAT_ATTR_DIRECTORY) && entry_cluster(vol, found.entry) == child) {
            return FR_OK;
        }
    }
    return res;
}

FRESULT f_getcwd(fat_volume_t *vol, char *buf, size_t len) {
    FRESULT res = volume_check(vol);
    if (res != FR_OK) {
        return res;
    }
    // The shortest result, "/", takes two bytes with its NUL.
    if (len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // The path is built backwards from the end of `buf`.
    size_t pos = len - 1;
    buf[pos] = 0;
    uint32_t dir = vol->cwd_cluster;
    for (uint32_t steps = 0; dir != 0; steps++) {
        uint32_t parent;
        found_t found;
        unsigned units;
        if (steps >= vol->fat_entries) {
            return FR_INT_ERR;
        }
        if ((res = dir_parent(vol, dir, &parent, &found)) != FR_OK ||
            (res = name_in_parent(vol, parent, dir, &units)) != FR_OK) {
            return res;
        }
        size_t bytes = name_to_utf8(vol->name, units, nullptr, 0);
        // The name and its "/" must fit below pos. For "/x/abc" and len 10, pos starts at 9: "abc"
        // takes 6 to 8 and its "/" 5, then "x" takes 4 and its "/" 3.
        if (bytes + 1 > pos) {
            return FR_NOT_ENOUGH_CORE;
        }
        char kept = buf[pos];   // the encoder's NUL lands on the previous "/"
        name_to_utf8(vol->name, units, buf + pos - bytes, bytes + 1);
        buf[pos] = kept;
        pos -= bytes + 1;
        buf[pos] = '/';
        dir = parent;
    }
    // The loop added nothing, so the current directory is the root.
    if (pos == len - 1) {
        buf[--pos] = '/';
    }
    memmove(buf, buf + pos, len - pos);
    return FR_OK;
}

FRESULT f_utime(fat_volume_t *vol, const char *path, const fat_info_t *info) {
    path_t p;
    FRESULT res = volume_check_writable(vol);
    if (res != FR_OK || (res = existing(vol, path, &p)) != FR_OK) {
        return res;
    }
    // Only the date and time are taken from info; its other fields are ignored.
    store16(p.entry.entry + DIR_WRITE_DATE, info->date);
    store16(p.entry.entry + DIR_WRITE_TIME, info->time);
    if ((res = dir_update(vol, &p.entry)) != FR_OK) {
        return res;
    }
    return volume_sync(vol);
}

FRESULT f_getfree(fat_volume_t *vol, uint32_t *free_clusters) {
    FRESULT res = volume_check(vol);
    return res == FR_OK ? count_free(vol, free_clusters) : res;
}
