// The volume label: a root-directory entry with the volume attribute, and
// the copy in the boot sector (and its FAT32 backup) that checkers compare.
#include <cstring>

#include "lib/fat/fat_private.h"

using namespace fat;

// Offsets in the boot sector of the extended signature, serial and label.
struct boot_fields_t {
    unsigned signature, serial, label;
};
// Both layouts share one block, at 64 on FAT32 and at 36 otherwise, with the signature 2, the
// serial 3 and the label 7 bytes in.
static boot_fields_t boot_fields(const fat_volume_t *vol) {
    return vol->fs_type == 32 ? boot_fields_t{66, 67, 71} : boot_fields_t{38, 39, 43};
}

// Finds the root's label entry; *found is false if it has none.
static FRESULT find_label(fat_volume_t *vol, cursor_t *cur, bool *found) {
    *found = false;
    FRESULT res = cursor_open(vol, cur, 0);
    while (res == FR_OK) {
        const uint8_t *e = cursor_entry(vol, cur, &res);
        if (res != FR_OK || e[0] == ENTRY_FREE) {
            break;
        }
        // Long-name entries also carry the volume bit, so the attribute must equal FAT_ATTR_VOLUME
        // and not merely contain it.
        if (e[0] != ENTRY_DELETED && (e[DIR_ATTR] & 0x3F) == FAT_ATTR_VOLUME) {
            *found = true;
            // The cursor is left on the label entry, which lets f_getlabel read it and f_setlabel
            // overwrite it without another search.
            return FR_OK;
        }
        res = cursor_next(vol, cur, false);
    }
    // Running off the end of the directory gives FR_NO_FILE, which here only means that there is
    // no label.
    return res == FR_NO_FILE ? FR_OK : res;
}

// Either output may be null to skip it. The label buffer needs 12 bytes, 11 characters and the
// closing zero, and holds an empty string when the root has no label.
FRESULT f_getlabel(fat_volume_t *vol, char *label, uint32_t *serial) {
    FRESULT res = volume_check(vol);
    if (res != FR_OK) {
        return res;
    }
    cursor_t cur;
    bool found;
    if (label != nullptr) {
        label[0] = 0;
        if ((res = find_label(vol, &cur, &found)) != FR_OK) {
            return res;
        }
        if (found) {
            const uint8_t *e = cursor_entry(vol, &cur, &res);
            unsigned n = 11;
            while (n > 0 && e[n - 1] == ' ') {
                n--;
            }
            for (unsigned i = 0; i < n; i++) {
                label[i] = e[i] >= 0x20 && e[i] < 0x7F ? char(e[i]) : '?';
            }
            label[n] = 0;
        }
    }
    if (serial != nullptr) {
        if ((res = window_load(vol, vol->volume_start)) != FR_OK) {
            return res;
        }
        *serial = load32(vol->window + boot_fields(vol).serial);
    }
    return FR_OK;
}

// Upper-cases and checks a label into 11 space-padded bytes; false if invalid.
static bool label_encode(const char *label, uint8_t *out, unsigned *length) {
    memset(out, ' ', 11);
    unsigned n = 0;
    for (const char *p = label; *p != 0; p++) {
        uint8_t c = uint8_t(*p);
        // The length test rejects a twelfth character even if it is a space. The zero byte ends
        // the loop, so strchr is not asked to match its own terminator.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) || n == 11) {
            return false;
        }
        out[n++] = c >= 'a' && c <= 'z' ? uint8_t(c - 0x20) : c;
    }
    // Trailing spaces are padding, so "MY DISK  " has length 7 and a label of spaces alone has
    // length 0, which f_setlabel treats as removal.
    while (n > 0 && out[n - 1] == ' ') {
        n--;
    }
    *length = n;
    return true;
}

static FRESULT write_boot_label(fat_volume_t *vol, const uint8_t *text) {
    boot_fields_t at = boot_fields(vol);
    FRESULT res = window_load(vol, vol->volume_start);
    // Without the extended signature 0x29 the sector has no label field, so it is left alone and
    // res, here FR_OK, is returned.
    if (res != FR_OK || vol->window[at.signature] != 0x29) {
        return res;
    }
    memcpy(vol->window + at.label, text, 11);
    vol->window_dirty = 1;
    if (vol->fs_type != 32) {
        return FR_OK;
    }
    // The backup's sector number must be read now, because loading the backup replaces the
    // window's contents.
    uint32_t backup = load16(vol->window + 50);
    uint32_t reserved = vol->fat_start - vol->volume_start;
    if (backup == 0 || backup >= reserved || (res = window_load(vol, vol->volume_start + backup)) != FR_OK) {
        return res;
    }
    if (vol->window[at.signature] == 0x29) {
        memcpy(vol->window + at.label, text, 11);
        vol->window_dirty = 1;
    }
    return FR_OK;
}

// Sets, replaces or, for an empty label, removes the root entry, then copies the result to the
// boot sector. The text is checked before anything is changed.
FRESULT f_setlabel(fat_volume_t *vol, const char *label) {
    uint8_t text[11];
    unsigned length;
    FRESULT res = volume_check_writable(vol);
    if (res != FR_OK) {
        return res;
    }
    if (label == nullptr || !label_encode(label, text, &length)) {
        return FR_INVALID_NAME;
    }
    cursor_t cur;
    bool found;
    if ((res = find_label(vol, &cur, &found)) != FR_OK) {
        return res;
    }
    bool past_end = false;
    // A new slot is needed only for a real label with no entry to reuse. With neither an entry nor
    // a new label, only the boot copy is written.
    if (!found && length > 0) {
        uint32_t index;
        if ((res = dir_allocate(vol, 0, 1, &index, &past_end)) != FR_OK ||
            (res = cursor_seek(vol, &cur, index)) != FR_OK) {
            return res;
        }
    }
    if (found || length > 0) {
        uint8_t *e = cursor_entry(vol, &cur, &res);
        if (res != FR_OK) {
            return res;
        }
        if (length == 0) {
            // Changing the first byte is enough to delete an entry; the rest can stay.
            e[0] = ENTRY_DELETED;
        } else {
            memset(e, 0, ENTRY_SIZE);
            memcpy(e, text, 11);
            e[DIR_ATTR] = FAT_ATTR_VOLUME;
            entry_stamp_new(vol, e);
        }
        vol->window_dirty = 1;
    }
    // An absent label is stored in the boot sector as "NO NAME", the same text that
    // build_boot_sector writes.
    if ((past_end && (res = dir_mark_end(vol, &cur)) != FR_OK) ||
        (res = write_boot_label(vol, length ? text : reinterpret_cast<const uint8_t *>("NO NAME    "))) != FR_OK) {
        return res;
    }
    return volume_sync(vol);
}
