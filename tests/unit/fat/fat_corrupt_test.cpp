// Damaged volumes: random bytes in the boot sector, tables and directories,
// chain loops and out-of-range clusters.  Every operation must return a
// result (any result) without crashing, hanging or touching memory it does
// not own; the sanitizer build checks the last part.
#include <random>

#include "tests/unit/fat/fat_exercise.h"
#include "tests/unit/fat/fat_support.h"

using namespace fat_test;

namespace {

struct Volume {
    const char *name;
    uint32_t sectors;
    uint8_t format;
};

class FatCorrupt : public ::testing::TestWithParam<Volume> {};

TEST_P(FatCorrupt, DamagedVolumesNeverCrash) {
    RamDisk pristine;
    fat_volume_t vol;
    format(pristine, vol, GetParam().sectors, GetParam().format);
    ASSERT_EQ(populate_sample(vol), FR_OK);
    const uint32_t meta_end = vol.data_start + 40 * vol.cluster_sectors;   // tables, root and early directories
    const uint32_t fat_start = vol.fat_start;
    const uint8_t type = vol.fs_type;
    std::mt19937 rng(GetParam().sectors);
    RamDisk disk;
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        disk.bytes = pristine.bytes;
        uint8_t *b = disk.bytes.data();
        switch (round % 4) {
            case 0:   // random bytes over the metadata
                for (int i = 0, n = 1 + int(rng() % 40); i < n; i++) {
                    b[size_t(rng() % meta_end) * 512 + rng() % 512] = uint8_t(rng());
                }
                break;
            case 1:   // a table entry points back into its chain or out of range
                for (int i = 0; i < 1 + int(rng() % 4); i++) {
                    uint32_t c = 2 + rng() % 120;
                    uint32_t target = rng() % 3 == 0 ? 0x0FFFFFF0 - rng() % 8 : rng() % 3 == 1 ? c : 2 + rng() % (c - 1);
                    if (type == 12) {
                        uint8_t *p = b + size_t(fat_start) * 512 + c + c / 2;
                        uint32_t v = p[0] | p[1] << 8;
                        v = (c & 1) ? (v & 0x000F) | (target & 0xFFF) << 4 : (v & 0xF000) | (target & 0xFFF);
                        p[0] = uint8_t(v);
                        p[1] = uint8_t(v >> 8);
                    } else if (type == 16) {
                        uint8_t *p = b + size_t(fat_start) * 512 + c * 2;
                        p[0] = uint8_t(target);
                        p[1] = uint8_t(target >> 8);
                    } else {
                        uint8_t *p = b + size_t(fat_start) * 512 + c * 4;
                        for (int k = 0; k < 4; k++) p[k] = uint8_t(target >> (8 * k));
                    }
                }
                break;
            case 2: {   // directory entries with wild clusters, sizes and attributes
                for (int i = 0; i < 1 + int(rng() % 6); i++) {
                    uint32_t sector = vol.data_start + rng() % (40 * vol.cluster_sectors);
                    if (rng() % 2 && type != 32) sector = vol.root_start + rng() % 4;
                    uint8_t *e = b + size_t(sector) * 512 + (rng() % 16) * 32;
                    switch (rng() % 4) {
                        case 0: e[26] = uint8_t(rng()); e[27] = uint8_t(rng()); e[20] = uint8_t(rng()); break;
                        case 1: e[28] = uint8_t(rng()); e[31] = uint8_t(rng()); break;
                        case 2: e[11] = uint8_t(rng()); break;
                        case 3: e[0] = uint8_t(rng() % 2 ? 0x41 + rng() % 3 : rng()); e[13] = uint8_t(rng()); break;
                    }
                }
                break;
            }
            case 3: {   // boot sector fields
                static const unsigned fields[] = {11, 12, 13, 14, 16, 17, 18, 19, 20, 22, 23, 32, 33, 35, 36, 38, 44, 45, 48};
                for (int i = 0; i < 1 + int(rng() % 3); i++) {
                    b[fields[rng() % std::size(fields)]] = uint8_t(rng());
                }
                break;
            }
        }
        fat_volume_t v;
        disk.attach(v);
        FRESULT res = f_mount(&v);
        ASSERT_TRUE(res >= FR_OK && res <= FR_INVALID_PARAMETER);
        if (res == FR_OK) {
            ASSERT_LT(v.data_start, disk.sectors());
            ASSERT_TRUE(exercise_volume(v));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fat, FatCorrupt,
                         ::testing::Values(Volume{"FAT12", 3000, FAT_FORMAT_ANY}, Volume{"FAT16", 9000, FAT_FORMAT_ANY},
                                           Volume{"FAT32", 70000, FAT_FORMAT_FAT32}),
                         [](const auto &info) { return std::string(info.param.name); });

// A chain that loops back on itself: reading, appending and freeing stop with
// an error instead of going round forever.
TEST(FatCorruptChain, LoopsEndInAnError) {
    RamDisk disk;
    fat_volume_t vol;
    format(disk, vol, 9000);
    ASSERT_EQ(put_file(vol, "/loop.bin", pattern(5000, 1)), FR_OK);
    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/loop.bin", FAT_READ), FR_OK);
    uint32_t first = f.start_cluster;
    ASSERT_EQ(f_close(&f), FR_OK);
    // Point the chain's last cluster back at its first and claim a huge size.
    uint32_t clusters = (5000 + vol.cluster_sectors * 512 - 1) / (vol.cluster_sectors * 512);
    uint8_t *fat = disk.bytes.data() + size_t(vol.fat_start) * 512;
    uint32_t last = first + clusters - 1;
    fat[last * 2] = uint8_t(first);
    fat[last * 2 + 1] = uint8_t(first >> 8);
    ASSERT_EQ(f_mount(&vol), FR_OK);
    fat_file_t g;
    ASSERT_EQ(f_open(&vol, &g, "/loop.bin", FAT_READ | FAT_WRITE), FR_OK);
    g.size = 0xFFFFFF00;   // as a damaged entry would claim
    uint32_t done;
    ASSERT_EQ(f_lseek(&g, 0xFFFFFE00), FR_OK);
    char buf[16];
    EXPECT_EQ(f_read(&g, buf, sizeof buf, &done), FR_INT_ERR);
    g.cluster = 0;
    EXPECT_EQ(f_lseek(&g, 0), FR_OK);
    EXPECT_EQ(f_truncate(&g), FR_INT_ERR);
    EXPECT_EQ(f_unlink(&vol, "/loop.bin"), FR_INT_ERR);
}

// A disk that starts failing writes part way through: every operation
// reports the failure, and what was read before stays readable.
TEST(FatDiskErrors, FailingWritesAreReported) {
    for (long allowed : {0L, 1L, 2L, 3L, 5L, 8L, 13L, 21L, 34L, 55L, 89L}) {
        SCOPED_TRACE("writes allowed: " + std::to_string(allowed));
        RamDisk disk;
        fat_volume_t vol;
        format(disk, vol, 9000);
        ASSERT_EQ(put_file(vol, "/kept.txt", "kept"), FR_OK);
        disk.writes_left = allowed;
        FRESULT results[] = {
            f_mkdir(&vol, "/dir"),
            put_file(vol, "/dir/a long name.txt", pattern(9000, 1)),
            put_file(vol, "/kept.txt", "longer content", FAT_WRITE | FAT_OPEN_APPEND),
            f_rename(&vol, "/kept.txt", "/renamed.txt"),
            f_setlabel(&vol, "LABEL"),
        };
        for (FRESULT r : results) {
            EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << r;
        }
        EXPECT_TRUE(exercise_volume(vol));
    }
}

}  // namespace
