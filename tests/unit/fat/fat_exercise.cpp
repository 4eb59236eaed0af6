/*
 * Walks a volume, applies a fixed batch of changes and walks it again, failing only on a checked
 * result outside the known codes or an unterminated name. The sample tree supplies the paths that
 * batch renames, removes and reopens, so it has to be written before the volume is exercised. One
 * entry budget is shared by reference through the recursion, which keeps a walk finite even when
 * damaged directories lead back to themselves.
 */
#include "tests/unit/fat/fat_exercise.h"

#include <cstring>
#include <utility>

namespace fat_test {

// Relies on these two codes bounding the enumeration: a code numbered above FR_INVALID_PARAMETER
// would count as a failure.
static bool is_result(FRESULT r) { return r >= FR_OK && r <= FR_INVALID_PARAMETER; }

// Lists, reads and stats everything reachable, depth first with limits.
static bool explore(fat_volume_t &vol, const std::string &dir, int depth, int &budget) {
    fat_dir_t dp;
    // The root travels as an empty string so that joining gives "/docs" rather than "//docs"; only
    // f_opendir needs it spelled "/".
    FRESULT res = f_opendir(&vol, &dp, dir.empty() ? "/" : dir.c_str());
    if (res != FR_OK) {
        return is_result(res);
    }
    std::vector<std::pair<std::string, bool>> entries;
    for (int i = 0; i < 100 && budget > 0; i++, budget--) {
        fat_info_t info;
        res = f_readdir(&dp, &info);
        if (!is_result(res)) {
            return false;
        }
        if (res != FR_OK || info.name[0] == 0) {
            break;
        }
        // Must come before the name is turned into a std::string, which would read past the array
        // if no terminator were there.
        if (memchr(info.name, 0, sizeof info.name) == nullptr) {
            return false;
        }
        entries.push_back({info.name, (info.attrib & FAT_ATTR_DIRECTORY) != 0});
    }
    f_closedir(&dp);
    for (auto &[name, is_dir] : entries) {
        std::string path = dir + "/" + name;
        fat_info_t info;
        if (!is_result(f_stat(&vol, path.c_str(), &info))) {
            return false;
        }
        if (is_dir) {
            // The root is depth 0, so directories down to depth 6 are listed and deeper ones are
            // skipped without failing.
            if (depth < 6 && !explore(vol, path, depth + 1, budget)) {
                return false;
            }
            continue;
        }
        fat_file_t f;
        if (f_open(&vol, &f, path.c_str(), FAT_READ) != FR_OK) {
            continue;
        }
        char buf[1500];
        uint32_t done, total = 0;
        // The cap ends the loop on a file whose size or chain is nonsense: at 1500 bytes a read it
        // stops after 134 reads, at 201000.
        while (total < 200000 && f_read(&f, buf, sizeof buf, &done) == FR_OK && done > 0) {
            total += done;
        }
        // The first element tells the kit how many elements the map has.
        uint32_t map[16] = {16};
        f.cluster_map = map;
        bool ok = is_result(f_lseek(&f, FAT_SEEK_BUILD_MAP)) && is_result(f_lseek(&f, 3000)) &&
                  is_result(f_read(&f, buf, sizeof buf, &done));
        f_close(&f);
        if (!ok) {
            return false;
        }
    }
    return true;
}

FRESULT populate_sample(fat_volume_t &vol) {
    FRESULT res;
    if ((res = f_mkdir(&vol, "/docs")) != FR_OK || (res = f_mkdir(&vol, "/docs/deeper")) != FR_OK ||
        (res = f_mkdir(&vol, "/empty")) != FR_OK) {
        return res;
    }
    for (int i = 0; i < 30; i++) {
        res = put_file(vol, "/docs/file " + std::to_string(i) + ".txt", pattern(size_t(i) * 400, unsigned(i)));
        if (res != FR_OK) {
            return res;
        }
    }
    if ((res = put_file(vol, "/docs/deeper/big.bin", pattern(30000, 7))) != FR_OK) {
        return res;
    }
    return put_file(vol, "/README.TXT", "hello");
}

bool exercise_volume(fat_volume_t &vol) {
    int budget = 400;
    if (!explore(vol, "", 0, budget)) {
        return false;
    }
    uint32_t free_clusters;
    char text[64];
    fat_info_t when{};
    // A braced list is evaluated left to right, so the current directory is back at the root
    // before "/docs/deeper" is renamed.
    FRESULT results[] = {
        f_getfree(&vol, &free_clusters),
        f_getlabel(&vol, text, nullptr),
        f_chdir(&vol, "/docs/deeper"),
        f_getcwd(&vol, text, sizeof text),
        f_chdir(&vol, "/"),
        put_file(vol, "/new file.txt", pattern(3000, 1)),
        put_file(vol, "/docs/appended.txt", pattern(2000, 2), FAT_WRITE | FAT_OPEN_APPEND),
        f_mkdir(&vol, "/docs/made"),
        f_rename(&vol, "/docs/file 3.txt", "/moved.txt"),
        f_rename(&vol, "/docs/deeper", "/deeper moved"),
        f_unlink(&vol, "/docs/file 5.txt"),
        f_unlink(&vol, "/empty"),
        f_utime(&vol, "/README.TXT", &when),
        f_setlabel(&vol, "DAMAGED"),
    };
    for (FRESULT r : results) {
        if (!is_result(r)) {
            return false;
        }
    }
    fat_file_t f;
    // An undamaged sample has 2800 bytes here, so the seek to 20000 grows the file and the
    // truncation then frees most of its chain.
    if (f_open(&vol, &f, "/docs/file 7.txt", FAT_READ | FAT_WRITE) == FR_OK) {
        uint32_t done;
        bool ok = is_result(f_lseek(&f, 20000)) && is_result(f_write(&f, "x", 1, &done)) &&
                  is_result(f_lseek(&f, 100)) && is_result(f_truncate(&f));
        f_close(&f);
        if (!ok) {
            return false;
        }
    }
    budget = 200;
    return explore(vol, "", 0, budget);
}

}  // namespace fat_test
