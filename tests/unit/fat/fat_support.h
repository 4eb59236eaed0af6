// Test support for the FAT kit: a RAM disk, image files in a temporary
// directory, and the host's FAT tools (mtools, dosfstools) as oracles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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
    unsigned syncs = 0;

    explicit RamDisk(uint32_t sectors = 0) : bytes(size_t(sectors) * 512) {}
    uint32_t sectors() const { return uint32_t(bytes.size() / 512); }
    void attach(fat_volume_t &vol, uint8_t partition = 0);
    static const fat_disk_ops_t ops;
};

// FAT time used by every test volume: 2021-06-15 12:34:56.
constexpr uint32_t TEST_FATTIME = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;

// A temporary directory removed at destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

struct Command {
    int status;
    std::string output;
};
// Runs a shell command with mtools' configuration checks off; output is
// stdout and stderr together.
Command run(const std::string &command);
std::string quote(const std::string &s);

bool save_image(const RamDisk &disk, const std::string &path);
bool load_image(RamDisk &disk, const std::string &path);

// Runs `fsck.fat -n` on the disk (at `offset` sectors); empty on success,
// else the checker's report.
std::string fsck_problems(const RamDisk &disk, const TempDir &dir, uint32_t offset = 0);

// The tree of a volume: path ("/a/b") -> content, directories map to "/".
using Tree = std::map<std::string, std::string>;
// Reads the whole tree through the kit.
Tree kit_tree(fat_volume_t &vol);
// Extracts the tree with mcopy into a host directory and reads it back.
Tree mtools_tree(const RamDisk &disk, const TempDir &dir, uint32_t offset = 0);
// Writes a host directory tree; returns true on success.
bool write_host_tree(const std::string &root, const Tree &tree);
std::string describe(const Tree &tree);

// Formats a fresh disk of `sectors` with the kit and mounts it.
void format(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format = FAT_FORMAT_ANY);

// Writes or reads a whole file through the kit.
FRESULT put_file(fat_volume_t &vol, const std::string &path, const std::string &content,
                 uint8_t mode = FAT_WRITE | FAT_CREATE_ALWAYS);
FRESULT get_file(fat_volume_t &vol, const std::string &path, std::string *content);

std::string pattern(size_t length, unsigned seed);

}  // namespace fat_test
