// The kit against the host's FAT tools: volumes made and filled by
// mkfs.fat/mcopy read back exactly through the kit, and volumes made and
// changed by the kit pass fsck.fat and read back exactly through mtools.
#include "tests/unit/fat/fat_support.h"

using namespace fat_test;

namespace {

// Names that exercise short-only entries with case flags, generated short
// names, several long-name entries, and non-ASCII text.
Tree sample_tree() {
    // A value of "/" marks a directory, so no file here may have exactly that content. The map
    // iterates in path order, which puts "/dir one" before "/dir one/nested", and write_host_tree
    // needs that order to create parents first.
    Tree t;
    t["/README.TXT"] = "upper case 8.3\n";
    t["/lower.txt"] = "lower case 8.3\n";
    // Sizes 511, 512 and 513 in this tree fall just below, on and just past a 512-byte sector
    // boundary.
    t["/Mixed Case Name.Text"] = pattern(513, 1);
    t["/a.b.c.d"] = "";
    t["/caf\xc3\xa9 cr\xc3\xa8me.txt"] = pattern(511, 2);
    // The name has 205 characters; at 13 per long-name entry it takes 16 entries.
    t["/" + std::string(200, 'n') + ".long"] = pattern(512, 3);
    t["/dir one"] = "/";
    t["/dir one/nested"] = "/";
    t["/dir one/nested/deep file.bin"] = pattern(70000, 4);
    t["/dir one/x"] = pattern(1, 5);
    t["/lib"] = "/";
    // Sizes run from 0 to 3783 bytes. Each name takes two long-name entries and a short one, 96
    // bytes, so 40 files need 3840 bytes of directory and make it span several clusters when a
    // cluster is one sector.
    for (int i = 0; i < 40; i++) {
        t["/lib/module number " + std::to_string(i) + ".py"] = pattern(size_t(i) * 97, unsigned(i));
    }
    return t;
}

// `name` is both the test suffix and the source of the expected FAT type; `kib` is the image size
// in units of 1024 bytes.
struct HostFormat {
    const char *name;
    const char *mkfs_args;
    uint32_t kib;
};

class HostMadeVolume : public ::testing::TestWithParam<HostFormat> {};

TEST_P(HostMadeVolume, ReadsBackWhatMcopyWrote) {
    TempDir tmp;
    std::string image = tmp.file("host.img"), src = tmp.file("src");
    Tree tree = sample_tree();
    ASSERT_EQ(run("mkdir " + quote(src)).status, 0);
    // write_host_tree creates what lies below the root but not the root itself, hence the mkdir
    // before it.
    ASSERT_TRUE(write_host_tree(src, tree));
    // With -C, mkfs.fat creates the image file itself and takes the size as a count of 1024-byte
    // blocks: 1440 gives 2880 sectors.
    Command mk = run(std::string("mkfs.fat ") + GetParam().mkfs_args + " -C " + quote(image) + " " +
                     std::to_string(GetParam().kib));
    ASSERT_EQ(mk.status, 0) << mk.output;
    // Changing into the source directory lets the shell expand * to bare names, so they land in
    // the volume's root and not below a "src" directory.
    Command cp = run("cd " + quote(src) + " && mcopy -s -i " + quote(image) + " * ::/");
    ASSERT_EQ(cp.status, 0) << cp.output;

    RamDisk disk;
    // The kit works on this copy in memory; the mdir call further down still reads the image file
    // as mcopy left it.
    ASSERT_TRUE(load_image(disk, image));
    fat_volume_t vol;
    disk.attach(vol);
    ASSERT_EQ(f_mount(&vol), FR_OK);
    EXPECT_EQ(vol.fs_type, std::string(GetParam().name) == "FAT12" ? 12 : std::string(GetParam().name) == "FAT16" ? 16 : 32);
    Tree got = kit_tree(vol);
    EXPECT_EQ(got, tree) << "kit sees:\n" << describe(got);

    // Lookups ignore case, and the generated short name also finds a file.
    fat_info_t info;
    EXPECT_EQ(f_stat(&vol, "/DIR ONE/NESTED/DEEP FILE.BIN", &info), FR_OK);
    EXPECT_EQ(info.size, 70000u);
    EXPECT_STREQ(info.name, "deep file.bin");
    // The short name drops the spaces, keeps six characters before "~1" and cuts the extension to
    // three.
    EXPECT_EQ(f_stat(&vol, "/MIXEDC~1.TEX", &info), FR_OK);
    EXPECT_EQ(info.size, 513u);

    // The free count agrees with the tools' view of the volume.
    uint32_t free_clusters;
    ASSERT_EQ(f_getfree(&vol, &free_clusters), FR_OK);
    Command mdir = run("mdir -i " + quote(image) + " ::/ | grep 'bytes free'");   // "  1 234 567 bytes free"
    std::string digits;
    // mdir groups digits with spaces, so only the digits are collected: "1 234 567 bytes free"
    // becomes "1234567". This relies on grep having left just that line.
    for (char c : mdir.output) {
        if (isdigit(uint8_t(c))) {
            digits += c;
        }
    }
    ASSERT_FALSE(digits.empty()) << mdir.output;
    // The cluster count is widened first so that the product in bytes is computed in 64 bits.
    EXPECT_EQ(uint64_t(free_clusters) * vol.cluster_sectors * 512, std::stoull(digits)) << mdir.output;
}

// FAT32 needs at least 65525 clusters. One-sector clusters on 40960 KiB, which is 81920 sectors,
// leave enough of them after the FATs are taken out.
INSTANTIATE_TEST_SUITE_P(Fat, HostMadeVolume,
                         ::testing::Values(HostFormat{"FAT12", "-F 12", 1440}, HostFormat{"FAT16", "-F 16", 16384},
                                           HostFormat{"FAT32", "-F 32 -s 1", 40960}),
                         [](const auto &info) { return std::string(info.param.name); });

// `format` is what f_mkfs is asked for, `type` the FAT width that must result; `sectors` counts
// 512-byte sectors.
struct KitFormat {
    const char *name;
    uint32_t sectors;
    uint8_t format;
    uint8_t type;
};

class KitMadeVolume : public ::testing::TestWithParam<KitFormat> {};

// Builds a tree with creation, growth, deletion, renaming and truncation,
// keeping `model` in step.
void churn(fat_volume_t &vol, Tree &model) {
    // A failed ASSERT returns from churn only. The calling test goes on, with `model` as far as it
    // got.
    ASSERT_EQ(f_mkdir(&vol, "/docs"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/docs/archive 2021"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/empty"), FR_OK);
    model["/docs"] = model["/docs/archive 2021"] = model["/empty"] = "/";
    for (int i = 0; i < 120; i++) {
        std::string path = "/docs/A rather long file name, number " + std::to_string(i) + ".txt";
        // Lengths wrap at 3000, so they vary without growing steadily: file 22 has 2882 bytes,
        // file 23 has 13.
        std::string content = pattern(size_t(i) * 131 % 3000, unsigned(i));
        ASSERT_EQ(put_file(vol, path, content), FR_OK) << path;
        model[path] = content;
    }
    // Removing every third file frees 40 of the 120, leaving gaps among the directory entries and
    // clusters of the files that stay.
    for (int i = 0; i < 120; i += 3) {
        std::string path = "/docs/A rather long file name, number " + std::to_string(i) + ".txt";
        ASSERT_EQ(f_unlink(&vol, path.c_str()), FR_OK) << path;
        model.erase(path);
    }
    // The loop visits 1, 8, 15, 22 and so on up to 113; five of these 17 are multiples of three
    // and already gone, so 12 files move.
    for (int i = 1; i < 120; i += 7) {
        if (i % 3 == 0) {
            continue;   // deleted above
        }
        std::string from = "/docs/A rather long file name, number " + std::to_string(i) + ".txt";
        std::string to = "/docs/archive 2021/moved " + std::to_string(i) + ".TXT";
        ASSERT_EQ(f_rename(&vol, from.c_str(), to.c_str()), FR_OK) << from;
        model[to] = model[from];
        model.erase(from);
    }
    // Grow a file past several clusters in odd-sized appends.
    std::string big;
    for (int round = 0; round < 9; round++) {
        // 1777 is three sectors and 241 bytes, so the second append starts inside a sector. Nine
        // rounds make 15993 bytes.
        std::string piece = pattern(1777, unsigned(100 + round));
        ASSERT_EQ(put_file(vol, "/grown.bin", piece, FAT_WRITE | FAT_OPEN_APPEND), FR_OK);
        big += piece;
    }
    model["/grown.bin"] = big;
    // Truncate one file in the middle and replace another with create-always.
    fat_file_t f;
    // Opened without a create flag, so the content stays; f_truncate then cuts at the position set
    // by f_lseek, 5000, which is inside a sector.
    ASSERT_EQ(f_open(&vol, &f, "/grown.bin", FAT_READ | FAT_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    model["/grown.bin"].resize(5000);
    // Number 2 is neither a multiple of three nor among the moved files, so it still exists, with
    // 262 bytes, and this call replaces it.
    ASSERT_EQ(put_file(vol, "/docs/A rather long file name, number 2.txt", "short now"), FR_OK);
    model["/docs/A rather long file name, number 2.txt"] = "short now";
    // A directory moves into another one, with its contents.
    ASSERT_EQ(f_mkdir(&vol, "/lib"), FR_OK);
    ASSERT_EQ(put_file(vol, "/lib/helper.py", "x = 1\n"), FR_OK);
    // The directory's ".." entry has to follow it to the new parent. The model never held "/lib",
    // so only the final paths are added.
    ASSERT_EQ(f_rename(&vol, "/lib", "/docs/library"), FR_OK);
    model["/docs/library"] = "/";
    model["/docs/library/helper.py"] = "x = 1\n";
}

TEST_P(KitMadeVolume, PassesFsckAndReadsBackThroughMtools) {
    TempDir tmp;
    RamDisk disk;
    fat_volume_t vol;
    format(disk, vol, GetParam().sectors, GetParam().format);
    ASSERT_EQ(vol.fs_type, GetParam().type);
    Tree model;
    churn(vol, model);
    ASSERT_EQ(f_setlabel(&vol, "Ferrule"), FR_OK);

    // The volume is still mounted, so the host tools see only what the calls above have already
    // written to the RAM disk.
    EXPECT_EQ(fsck_problems(disk, tmp), "");
    Tree seen = mtools_tree(disk, tmp);
    EXPECT_EQ(seen, model) << "mtools sees:\n" << describe(seen);
    EXPECT_EQ(kit_tree(vol), model);

    std::string image = tmp.file("label.img");
    save_image(disk, image);
    Command label = run("mlabel -s -i " + quote(image) + " ::");
    EXPECT_NE(label.output.find("FERRULE"), std::string::npos) << label.output;
    Command info = run("minfo -i " + quote(image) + " ::");
    EXPECT_NE(info.output.find(GetParam().type == 32 ? "FAT32" : GetParam().type == 16 ? "FAT16" : "FAT12"),
              std::string::npos) << info.output;

    // Remounting finds the same state, label included.
    fat_volume_t again;
    disk.attach(again);
    ASSERT_EQ(f_mount(&again), FR_OK);
    // A FAT label has at most 11 characters; the twelfth byte is for the terminator.
    char text[12];
    uint32_t serial;
    ASSERT_EQ(f_getlabel(&again, text, &serial), FR_OK);
    EXPECT_STREQ(text, "FERRULE");
    // The serial number is the one format_disk passes to f_mkfs.
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(kit_tree(again), model);
}

// The first two cases leave the type to f_mkfs and check its choice by size; the third asks for
// FAT32 explicitly.
INSTANTIATE_TEST_SUITE_P(Fat, KitMadeVolume,
                         ::testing::Values(KitFormat{"FAT12", 4000, FAT_FORMAT_ANY, 12},
                                           KitFormat{"FAT16", 65536, FAT_FORMAT_ANY, 16},
                                           KitFormat{"FAT32", 81920, FAT_FORMAT_FAT32, 32}),
                         [](const auto &info) { return std::string(info.param.name); });

// The drive layout of the board: one partition behind a partition table.
TEST(FatPartition, FormatsAndMountsPartitionOne) {
    TempDir tmp;
    constexpr uint32_t START = 1, SECTORS = 60000;   // as the board's drive
    RamDisk disk(START + SECTORS);
    uint8_t *mbr = disk.bytes.data();
    // The first partition entry starts at byte 446: type at +4, first sector at +8, sector count
    // at +12, both little-endian. 60000 is 0xEA60, stored as 0x60, 0xEA; the bytes not set here
    // are already zero.
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = START;
    mbr[446 + 12] = SECTORS & 0xFF;
    mbr[446 + 13] = SECTORS >> 8;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    fat_volume_t vol;
    disk.attach(vol, 1);
    // The table is valid but the partition holds only zeros, so there is nothing to mount until
    // f_mkfs has run.
    ASSERT_EQ(f_mount(&vol), FR_NO_FILESYSTEM);
    ASSERT_EQ(f_mkfs(&vol, nullptr, nullptr, 0), FR_OK);
    EXPECT_EQ(vol.volume_start, START);
    ASSERT_EQ(put_file(vol, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    EXPECT_EQ(fsck_problems(disk, tmp, START), "");
    Tree seen = mtools_tree(disk, tmp, START);
    EXPECT_EQ(seen, (Tree{{"/code.py", "print(\"Hello World!\")\n"}}));

    // With no partition number the table is found as well; partition 2 is empty.
    fat_volume_t other;
    disk.attach(other, 0);
    EXPECT_EQ(f_mount(&other), FR_OK);
    EXPECT_EQ(other.volume_start, START);
    // The second table entry is all zeros, which reads as a partition without a file system. The
    // table has four entries, so number 5 below gets a different error.
    disk.attach(other, 2);
    EXPECT_EQ(f_mount(&other), FR_NO_FILESYSTEM);
    disk.attach(other, 5);
    EXPECT_EQ(f_mount(&other), FR_INVALID_DRIVE);
}

}  // namespace
