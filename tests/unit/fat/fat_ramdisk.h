// A RAM disk for the FAT kit and whole-file helpers.  No test framework
// here: the fuzzer uses it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/fat/fat.h"

namespace fat_test {

// A disk held in memory.  Tests can make it refuse writes, fail after a
// number of sector writes, or report a different size than it has.
struct RamDisk {
    std::vector<uint8_t> bytes;
    bool write_protected = false;
    long writes_left = -1;        // < 0: unlimited
    uint32_t reported_sectors = 0;  // 0: the real size
    uint32_t sector_size = 512;     // what the disk claims; its data is in 512-byte sectors regardless
    unsigned syncs = 0;

    explicit RamDisk(uint32_t sectors = 0) : bytes(size_t(sectors) * 512) {}
    uint32_t sectors() const { return uint32_t(bytes.size() / 512); }
    void attach(fat_volume_t &vol, uint8_t partition = 0);
    static const fat_disk_ops_t ops;
};

// FAT time used by every test volume: 2021-06-15 12:34:56.
constexpr uint32_t TEST_FATTIME = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;

// Fills a fresh disk of `sectors` (not zeroed first), formats it with the
// kit and mounts it.
FRESULT format_disk(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format = FAT_FORMAT_ANY);

// Writes or reads a whole file through the kit.
FRESULT put_file(fat_volume_t &vol, const std::string &path, const std::string &content,
                 uint8_t mode = FAT_WRITE | FAT_CREATE_ALWAYS);
FRESULT get_file(fat_volume_t &vol, const std::string &path, std::string *content);

std::string pattern(size_t length, unsigned seed);

}  // namespace fat_test
