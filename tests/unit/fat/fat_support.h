// Test support for the FAT kit: a RAM disk, image files in a temporary
// directory, and the host's FAT tools (mtools, dosfstools) as oracles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/fat/fat_ramdisk.h"

namespace fat_test {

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

// format_disk that must succeed.
void format(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format = FAT_FORMAT_ANY);

}  // namespace fat_test
