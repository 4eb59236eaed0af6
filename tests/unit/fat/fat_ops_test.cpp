// Behaviour of the kit's operations: results for bad requests, names, write
// protection, seeking, the fast-seek map, a full volume, directories and
// formatting choices.
#include <cstring>

#include "tests/unit/fat/fat_support.h"

using namespace fat_test;

namespace {

// The framework builds a new fixture for each test, so tests share no files and each starts on a
// newly formatted volume of 8192 sectors.
class FatOps : public ::testing::Test {
protected:
    RamDisk disk;
    fat_volume_t vol;
    TempDir tmp;
    void SetUp() override { format(disk, vol, 8192); }
};

// The calls run while the table is being filled, in the order written, against the tree made just
// before. Each is expected to fail, so the one file record they share is not left open, and a
// request that wrongly succeeded could change the outcome of those after it.
TEST_F(FatOps, BadRequestsGiveTheirResults) {
    ASSERT_EQ(put_file(vol, "/file.txt", "data"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/full"), FR_OK);
    ASSERT_EQ(put_file(vol, "/full/inside", "x"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/full/sub"), FR_OK);
    fat_file_t f;
    // The result is stored next to what was wanted, so the comparison can wait until all calls are
    // done and name the case that differs.
    struct Case {
        const char *what;
        FRESULT got, want;
    } cases[] = {
        {"open missing", f_open(&vol, &f, "/missing", FAT_READ), FR_NO_FILE},
        {"open under missing dir", f_open(&vol, &f, "/nodir/x", FAT_READ), FR_NO_PATH},
        {"open under a file", f_open(&vol, &f, "/file.txt/x", FAT_READ), FR_NO_PATH},
        {"create new over existing", f_open(&vol, &f, "/FILE.TXT", FAT_WRITE | FAT_CREATE_NEW), FR_EXIST},
        {"open a directory", f_open(&vol, &f, "/full", FAT_READ), FR_DENIED},
        {"open the root", f_open(&vol, &f, "/", FAT_READ), FR_INVALID_NAME},
        {"star", f_open(&vol, &f, "/a*b", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"question mark", f_open(&vol, &f, "/a?b", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"colon", f_open(&vol, &f, "/bad:name", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"backslash", f_open(&vol, &f, "/x\\y", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"control character", f_open(&vol, &f, "/x\ty", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"only dots", f_open(&vol, &f, "/...", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"only spaces", f_open(&vol, &f, "/   ", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"broken UTF-8", f_open(&vol, &f, "/\xc3(", FAT_WRITE | FAT_CREATE_ALWAYS), FR_INVALID_NAME},
        {"256 characters", f_open(&vol, &f, ("/" + std::string(256, 'a')).c_str(), FAT_WRITE | FAT_CREATE_ALWAYS),
         FR_INVALID_NAME},
        {"rename onto existing", f_rename(&vol, "/full/inside", "/file.txt"), FR_EXIST},
        {"rename missing", f_rename(&vol, "/missing", "/other"), FR_NO_FILE},
        {"rename into missing dir", f_rename(&vol, "/file.txt", "/nodir/file.txt"), FR_NO_PATH},
        {"rename dir into itself", f_rename(&vol, "/full", "/full/sub/full"), FR_INVALID_NAME},
        {"remove non-empty dir", f_unlink(&vol, "/full"), FR_DENIED},
        {"remove root", f_unlink(&vol, "/"), FR_INVALID_NAME},
        {"remove missing", f_unlink(&vol, "/missing"), FR_NO_FILE},
        {"mkdir existing", f_mkdir(&vol, "/FULL"), FR_EXIST},
        {"mkdir root", f_mkdir(&vol, "/"), FR_EXIST},
        {"chdir to a file", f_chdir(&vol, "/file.txt"), FR_NO_PATH},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // 255 characters is the longest name.
    EXPECT_EQ(put_file(vol, "/" + std::string(255, 'a'), "ok"), FR_OK);
    // A refused request must not leave a half-made entry or a lost cluster behind, which the
    // result codes alone would not show.
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, ClosedAndStaleRecordsAreRefused) {
    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/a.txt", FAT_WRITE | FAT_READ | FAT_CREATE_ALWAYS), FR_OK);
    uint32_t done;
    char buf[4];
    fat_file_t ro;
    // The same file may be open twice; the second record gets only the rights it asked for,
    // whatever the first one holds.
    ASSERT_EQ(f_open(&vol, &ro, "/a.txt", FAT_READ), FR_OK);
    EXPECT_EQ(f_write(&ro, "x", 1, &done), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // The file is empty, so a record still accepted would return FR_OK with nothing read. The
    // error shows that the closed record itself is noticed.
    EXPECT_EQ(f_read(&f, buf, 4, &done), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    ASSERT_EQ(f_mount(&vol), FR_OK);   // a remount invalidates what was open
    // This record was not closed, so the refusal can come only from the remount.
    EXPECT_EQ(f_read(&ro, buf, 4, &done), FR_INVALID_OBJECT);
    fat_file_t wo;
    ASSERT_EQ(f_open(&vol, &wo, "/a.txt", FAT_WRITE), FR_OK);
    EXPECT_EQ(f_read(&wo, buf, 4, &done), FR_DENIED);
    EXPECT_EQ(f_close(&wo), FR_OK);
}

TEST_F(FatOps, NamesKeepTheirCaseAndGetUniqueShortNames) {
    const char *names[] = {"readme.txt", "NOTES.TXT", "mixed.TXT", "Long File Name.txt", "Long File Name 2.txt",
                           "long file name 3.txt", ".hidden", "x.tar.gz", "\xe6\x97\xa5\xe6\x9c\xac.txt"};
    // Each file holds its own name, so two entries mixed up by their short names would show as
    // wrong content.
    for (const char *name : names) {
        ASSERT_EQ(put_file(vol, std::string("/") + name, name), FR_OK) << name;
    }
    Tree want;
    for (const char *name : names) {
        want[std::string("/") + name] = name;
    }
    EXPECT_EQ(kit_tree(vol), want);
    EXPECT_EQ(mtools_tree(disk, tmp), want);
    EXPECT_EQ(fsck_problems(disk, tmp), "");
    // Short-only names keep their case in the entry's flags (mdir shows it);
    // the long ones got distinct ~N names.
    std::string image = tmp.file("names.img");
    save_image(disk, image);
    Command dir = run("mdir -i " + quote(image) + " ::/");
    // The listing pads names to eight columns and extensions to three, hence the spaces. Three
    // names reduce to LONGFI once spaces are dropped and letters raised, so they need ~1 to ~3.
    // ".hidden" loses its leading dot, and in "x.tar.gz" only the last dot starts an extension.
    for (const char *short_name : {"readme   txt", "NOTES    TXT", "mixed    TXT", "LONGFI~1 TXT", "LONGFI~2 TXT",
                                   "LONGFI~3 TXT", "HIDDEN~1", "XTAR~1   GZ"}) {
        EXPECT_NE(dir.output.find(short_name), std::string::npos) << short_name << "\n" << dir.output;
    }
    fat_info_t info;
    // Numbers go out in order of creation, so ~2 belongs to the second long name. A lookup by
    // short name must still report the long one.
    EXPECT_EQ(f_stat(&vol, "/LONGFI~2.TXT", &info), FR_OK);
    EXPECT_STREQ(info.name, "Long File Name 2.txt");
    // Many similar names still find free short names.
    for (int i = 0; i < 30; i++) {
        // All thirty share their first six letters and have no extension, and the single digits ~1
        // to ~9 cover only nine of them.
        ASSERT_EQ(put_file(vol, "/Long File Name variant " + std::to_string(i), "v"), FR_OK) << i;
    }
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, RenameChangesCaseAndMovesDirectories) {
    ASSERT_EQ(put_file(vol, "/readme.txt", "r"), FR_OK);
    // The target differs only in case, so looking it up finds the source itself. That must not
    // count as an existing file.
    ASSERT_EQ(f_rename(&vol, "/readme.txt", "/ReadMe.TXT"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/b"), FR_OK);
    ASSERT_EQ(put_file(vol, "/a/inner.txt", "i"), FR_OK);
    ASSERT_EQ(f_rename(&vol, "/a", "/b/a moved"), FR_OK);
    ASSERT_EQ(f_chdir(&vol, "/b/a moved"), FR_OK);
    std::string content;
    // Climbs from "/b/a moved" through "/b" to the root, so it works only if the moved directory
    // now has "/b" as its parent.
    EXPECT_EQ(get_file(vol, "../../ReadMe.TXT", &content), FR_OK);
    EXPECT_EQ(content, "r");
    EXPECT_EQ(kit_tree(vol), (Tree{{"/ReadMe.TXT", "r"}, {"/b", "/"}, {"/b/a moved", "/"}, {"/b/a moved/inner.txt", "i"}}));
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

// Other writers may leave stale entries after a directory's end marker.
TEST_F(FatOps, EntriesAfterTheEndMarkerStayHidden) {
    ASSERT_EQ(put_file(vol, "/a.txt", "a"), FR_OK);
    // On this volume the root directory is a fixed area starting at sector root_start, so its
    // entries can be reached directly in the disk's bytes.
    uint8_t *root = disk.bytes.data() + size_t(vol.root_start) * 512;
    // "/a.txt" fills entry 0 and the zero byte that starts entry 1 marks the end. Entries 2 and 3
    // lie just behind it.
    for (unsigned index : {2u, 3u}) {
        memcpy(root + index * 32, "GARBAGE TXT\x20", 12);
    }
    // Makes the kit forget its buffered sector. Without this it could go on using a copy of the
    // root read before the bytes were changed.
    vol.window_sector = 0xFFFFFFFF;
    EXPECT_EQ(kit_tree(vol), (Tree{{"/a.txt", "a"}}));
    // The new file takes entry 1 and so overwrites the end marker. Entry 2 would then come into
    // view unless the kit writes a new marker there.
    ASSERT_EQ(put_file(vol, "/b.txt", "b"), FR_OK);
    EXPECT_EQ(kit_tree(vol), (Tree{{"/a.txt", "a"}, {"/b.txt", "b"}}));
    EXPECT_EQ(mtools_tree(disk, tmp), (Tree{{"/a.txt", "a"}, {"/b.txt", "b"}}));
}

TEST_F(FatOps, WriteProtectionRefusesEveryChange) {
    ASSERT_EQ(put_file(vol, "/keep.txt", "keep"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/dir"), FR_OK);
    // Keeps the whole image, so the comparison below catches a single changed byte anywhere, even
    // from a call that returned the right error.
    std::vector<uint8_t> before = disk.bytes;
    disk.write_protected = true;
    fat_file_t f;
    EXPECT_EQ(f_open(&vol, &f, "/keep.txt", FAT_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(&vol, &f, "/new.txt", FAT_WRITE | FAT_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&vol, "/d2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&vol, "/keep.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&vol, "/keep.txt", "/k2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&vol, "X"), FR_WRITE_PROTECTED);
    fat_info_t info{};
    EXPECT_EQ(f_utime(&vol, "/keep.txt", &info), FR_WRITE_PROTECTED);
    uint8_t work[512];
    EXPECT_EQ(f_mkfs(&vol, nullptr, work, sizeof work), FR_WRITE_PROTECTED);
    EXPECT_EQ(disk.bytes, before);
    // Reading still works, and a file opened before protection cannot write.
    disk.write_protected = false;
    // Sets the volume up from the disk again, so that nothing the refused calls left in the
    // record, f_mkfs above all, carries over.
    ASSERT_EQ(f_mount(&vol), FR_OK);
    ASSERT_EQ(f_open(&vol, &f, "/keep.txt", FAT_WRITE | FAT_READ), FR_OK);
    disk.write_protected = true;
    uint32_t done;
    // The file was opened while writing was allowed, so the protection has to be checked at the
    // write and not just in f_open.
    EXPECT_EQ(f_write(&f, "zz", 2, &done), FR_WRITE_PROTECTED);
    std::string content;
    EXPECT_EQ(get_file(vol, "/keep.txt", &content), FR_OK);
    // Read through a second record while the first is still open: the refused bytes must not show
    // up from the kit's buffers either.
    EXPECT_EQ(content, "keep");
}

// Removing a file that is open for writing must not let the open file
// write into clusters that now belong to someone else.
TEST_F(FatOps, OpenFileLosesItsClustersWhenRemoved) {
    fat_file_t w, r;
    std::string first = pattern(6000, 1);
    uint32_t done;
    ASSERT_EQ(f_open(&vol, &w, "/open.bin", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&w, first.data(), uint32_t(first.size()), &done), FR_OK);
    // Puts the size and first cluster into the directory entry. The second open needs them to find
    // the data, and f_unlink needs them to free the chain.
    ASSERT_EQ(f_sync(&w), FR_OK);
    ASSERT_EQ(f_open(&vol, &r, "/open.bin", FAT_READ), FR_OK);
    ASSERT_EQ(f_unlink(&vol, "/open.bin"), FR_OK);
    std::string other = pattern(6000, 2);
    ASSERT_EQ(put_file(vol, "/other.bin", other), FR_OK);   // reuses the freed clusters
    // Goes back to the first of the old clusters, where a write that was let through would land in
    // the other file.
    ASSERT_EQ(f_lseek(&w, 0), FR_OK);
    EXPECT_EQ(f_write(&w, "overwrite", 9, &done), FR_INVALID_OBJECT);
    EXPECT_EQ(f_truncate(&w), FR_INVALID_OBJECT);
    // The records are still open, only their clusters are gone, so closing succeeds, unlike
    // closing a record twice.
    EXPECT_EQ(f_close(&w), FR_OK);
    EXPECT_EQ(f_close(&r), FR_OK);
    std::string content;
    ASSERT_EQ(get_file(vol, "/other.bin", &content), FR_OK);
    EXPECT_EQ(content, other);
    EXPECT_EQ(fsck_problems(disk, tmp), "");

    // Replacing the file through another handle has the same effect; an
    // unrelated removal does not disturb an open file.
    ASSERT_EQ(f_open(&vol, &w, "/other.bin", FAT_WRITE), FR_OK);
    ASSERT_EQ(put_file(vol, "/unrelated", "u"), FR_OK);
    ASSERT_EQ(f_unlink(&vol, "/unrelated"), FR_OK);
    // Only removing this file's own chain may invalidate the record; a check that reacted to any
    // removal would fail here.
    EXPECT_EQ(f_write(&w, "fine", 4, &done), FR_OK);
    ASSERT_EQ(put_file(vol, "/other.bin", "replaced"), FR_OK);
    // The record stands at offset 4 of a chain that the replacement has freed.
    EXPECT_EQ(f_write(&w, "late", 4, &done), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&w), FR_OK);
    ASSERT_EQ(get_file(vol, "/other.bin", &content), FR_OK);
    // Neither the late write nor the close may touch the new file; a close that wrote back the old
    // size or first cluster would spoil its entry.
    EXPECT_EQ(content, "replaced");
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, SyncMakesAnOpenFileDurable) {
    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/log.txt", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    std::string first = pattern(3000, 1);
    uint32_t done;
    ASSERT_EQ(f_write(&f, first.data(), uint32_t(first.size()), &done), FR_OK);
    // The count is taken after the write, so the increase must come from f_sync itself asking the
    // disk to flush.
    unsigned syncs = disk.syncs;
    ASSERT_EQ(f_sync(&f), FR_OK);
    EXPECT_GT(disk.syncs, syncs);
    // What another reader of the disk sees now, while the file stays open.
    RamDisk copy = disk;
    fat_volume_t other;
    // Ties the second volume to the copied bytes. It shares no buffers with the first, so it sees
    // only what was written out.
    copy.attach(other);
    ASSERT_EQ(f_mount(&other), FR_OK);
    std::string content;
    // The full 3000 bytes come back only if the directory entry was updated as well as the data
    // and the table.
    ASSERT_EQ(get_file(other, "/log.txt", &content), FR_OK);
    EXPECT_EQ(content, first);
    // Syncing leaves the position alone, so this continues at offset 3000.
    ASSERT_EQ(f_write(&f, "more", 4, &done), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(get_file(vol, "/log.txt", &content), FR_OK);
    EXPECT_EQ(content, first + "more");
}

TEST_F(FatOps, SeekingPastTheEnd) {
    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/sparse.bin", FAT_WRITE | FAT_READ | FAT_CREATE_ALWAYS), FR_OK);
    uint32_t done;
    ASSERT_EQ(f_write(&f, "head", 4, &done), FR_OK);
    ASSERT_EQ(f_lseek(&f, 10000), FR_OK);   // several clusters beyond the end
    EXPECT_EQ(f_tell(&f), 10000u);
    // For a writable file the seek alone extends the size, before anything is written there.
    EXPECT_EQ(f_size(&f), 10000u);
    ASSERT_EQ(f_write(&f, "tail", 4, &done), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string content;
    ASSERT_EQ(get_file(vol, "/sparse.bin", &content), FR_OK);
    // 4 bytes of head and 9996 zeros reach offset 10000, and the tail ends at 10004. The gap must
    // read as zeros, not as what its clusters held before.
    EXPECT_EQ(content, "head" + std::string(9996, '\0') + "tail");

    // A read-only file stops at its end; append mode starts there.
    ASSERT_EQ(f_open(&vol, &f, "/sparse.bin", FAT_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 50000), FR_OK);
    // Without write access the seek still returns FR_OK but is cut back to the size, so a caller
    // has to look at f_tell to notice.
    EXPECT_EQ(f_tell(&f), 10004u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(put_file(vol, "/sparse.bin", "!", FAT_WRITE | FAT_OPEN_APPEND), FR_OK);
    ASSERT_EQ(get_file(vol, "/sparse.bin", &content), FR_OK);
    EXPECT_EQ(content.size(), 10005u);
    EXPECT_EQ(content.back(), '!');
    EXPECT_EQ(mtools_tree(disk, tmp)["/sparse.bin"], content);
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, FastSeekMapServesReadsOfAFragmentedFile) {
    // Two files written in alternation get interleaved clusters.
    fat_file_t a, b;
    ASSERT_EQ(f_open(&vol, &a, "/a.bin", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&vol, &b, "/b.bin", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    std::string content = pattern(40000, 9);
    uint32_t done;
    // Forty rounds give the second file only 400 bytes, which fit in one sector. What counts is
    // that it takes its cluster while the first file is still growing, so that the first file's
    // chain has to step over it.
    for (size_t at = 0; at < content.size(); at += 1000) {
        ASSERT_EQ(f_write(&a, content.data() + at, 1000, &done), FR_OK);
        ASSERT_EQ(f_write(&b, "0123456789", 10, &done), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);

    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/a.bin", FAT_READ), FR_OK);
    // Element 0 carries the capacity in and the needed count out. Four elements are too few for
    // this file, so the call fails but leaves the right size for a second try.
    uint32_t small[4] = {4};
    f.cluster_map = small;
    EXPECT_EQ(f_lseek(&f, FAT_SEEK_BUILD_MAP), FR_NOT_ENOUGH_CORE);
    uint32_t needed = small[0];
    EXPECT_GT(needed, 4u);
    // The file record keeps only a pointer to this memory, so the vector has to live until the
    // last seek or read through it.
    std::vector<uint32_t> map(needed);
    map[0] = needed;
    f.cluster_map = map.data();
    ASSERT_EQ(f_lseek(&f, FAT_SEEK_BUILD_MAP), FR_OK);
    // Wipe the table behind the kit's back: reads must come from the map.
    std::memset(disk.bytes.data() + size_t(vol.fat_start) * 512, 0, size_t(vol.fat_sectors) * vol.fat_count * 512);
    // The buffer might still hold a sector of the table as it was, and a read that wrongly used
    // the table could then succeed.
    vol.window_sector = 0xFFFFFFFF;
    // The offsets jump forwards and back, so the position cannot be reached by just following on
    // from the last read, and they mix sector starts such as 1024 with odd places such as 17.
    for (uint32_t offset : {39000u, 17u, 20480u, 1024u, 33333u}) {
        ASSERT_EQ(f_lseek(&f, offset), FR_OK);
        char buf[700];
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &done), FR_OK);
        // With these offsets it is 700 each time, since even 39000 leaves 1000 bytes. The limit
        // matters for an offset less than 700 from the end.
        uint32_t want = std::min<uint32_t>(700, 40000 - offset);
        ASSERT_EQ(done, want);
        EXPECT_EQ(std::string(buf, done), content.substr(offset, done)) << offset;
    }
    EXPECT_EQ(f_close(&f), FR_OK);
}

TEST(FatFull, FullVolumeGivesShortWritesAndKeepsData) {
    TempDir tmp;
    RamDisk disk;
    fat_volume_t vol;
    // A small volume, so that filling it completely stays quick.
    format(disk, vol, 800);
    ASSERT_EQ(put_file(vol, "/first.txt", "kept safe"), FR_OK);
    uint32_t free_before;
    ASSERT_EQ(f_getfree(&vol, &free_before), FR_OK);
    // Offers five clusters more than are free, so the write must run out of space whatever cluster
    // size the format chose.
    std::string big = pattern(size_t(free_before + 5) * vol.cluster_sectors * 512, 3);
    fat_file_t f;
    ASSERT_EQ(f_open(&vol, &f, "/big.bin", FAT_WRITE | FAT_CREATE_ALWAYS), FR_OK);
    uint32_t done;
    // Running out of space is not an error code: the call returns FR_OK and the shortfall shows
    // only in the count. With 700 free clusters of one sector, 360960 bytes would be offered and
    // 358400 written.
    ASSERT_EQ(f_write(&f, big.data(), uint32_t(big.size()), &done), FR_OK);
    EXPECT_EQ(done, free_before * vol.cluster_sectors * 512u);
    // A write with no room left also returns FR_OK, with a count of 0. Callers have to compare the
    // count with what they asked for.
    ASSERT_EQ(f_write(&f, "more", 4, &done), FR_OK);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    uint32_t free_after;
    ASSERT_EQ(f_getfree(&vol, &free_after), FR_OK);
    EXPECT_EQ(free_after, 0u);
    // A directory needs a cluster of its own from the start, so it cannot be made even when the
    // root has a free entry.
    EXPECT_EQ(f_mkdir(&vol, "/newdir"), FR_DENIED);
    EXPECT_EQ(put_file(vol, "/another.txt", "x"), FR_DENIED);
    std::string content;
    ASSERT_EQ(get_file(vol, "/first.txt", &content), FR_OK);
    EXPECT_EQ(content, "kept safe");
    ASSERT_EQ(get_file(vol, "/big.bin", &content), FR_OK);
    // The prefix takes its length from what was read, so this compares bytes; the amount stored
    // was checked at the write.
    EXPECT_EQ(content, big.substr(0, content.size()));
    EXPECT_EQ(fsck_problems(disk, tmp), "");
    // Deleting frees the space again.
    ASSERT_EQ(f_unlink(&vol, "/big.bin"), FR_OK);
    ASSERT_EQ(f_getfree(&vol, &free_after), FR_OK);
    // The chain must be given back whole, including the last cluster taken just before space ran
    // out.
    EXPECT_EQ(free_after, free_before);
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, CurrentDirectoryAndRelativePaths) {
    ASSERT_EQ(f_mkdir(&vol, "/first level"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/first level/second"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol, "/first level/second/\xc3\xbc"), FR_OK);
    char cwd[64];
    ASSERT_EQ(f_getcwd(&vol, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(&vol, "first level/second/\xc3\x9c"), FR_OK);   // case-insensitive beyond ASCII
    ASSERT_EQ(f_getcwd(&vol, cwd, sizeof cwd), FR_OK);
    // Reports the name as stored, in lower case, and not as it was typed in the call.
    EXPECT_STREQ(cwd, "/first level/second/\xc3\xbc");
    // The path takes 22 bytes and a terminator, so 10 is too small and the call must say so rather
    // than cut the path short.
    EXPECT_EQ(f_getcwd(&vol, cwd, 10), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(put_file(vol, "here.txt", "h"), FR_OK);
    ASSERT_EQ(f_chdir(&vol, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&vol, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/first level/second");
    std::string content;
    // Finds the file below the parent, which shows that the relative name above was created in the
    // current directory and not in the root.
    EXPECT_EQ(get_file(vol, "./\xc3\xbc/here.txt", &content), FR_OK);
    EXPECT_EQ(f_unlink(&vol, "."), FR_INVALID_NAME);
    ASSERT_EQ(f_chdir(&vol, "/"), FR_OK);
    // The file goes first, because a directory that still has entries is refused.
    EXPECT_EQ(f_unlink(&vol, "/first level/second/\xc3\xbc/here.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&vol, "/first level/second/\xc3\xbc"), FR_OK);
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST_F(FatOps, TimesComeFromTheClockAndUtime) {
    ASSERT_EQ(put_file(vol, "/t.txt", "t"), FR_OK);
    fat_info_t info;
    ASSERT_EQ(f_stat(&vol, "/t.txt", &info), FR_OK);
    // The clock value packs the date in the upper 16 bits and the time in the lower 16, the same
    // layout as in a directory entry.
    EXPECT_EQ(info.date, TEST_FATTIME >> 16);
    EXPECT_EQ(info.time, TEST_FATTIME & 0xFFFF);
    EXPECT_EQ(info.attrib, FAT_ATTR_ARCHIVE);
    fat_info_t when{};
    // Years count from 1980, so 44 is 2024; the month sits above five bits of day.
    when.date = (44 << 9) | (2 << 5) | 3;   // 2024-02-03
    // Seconds are stored in steps of two, so 3 stands for 6 and odd seconds cannot be kept.
    when.time = (4 << 11) | (5 << 5) | 3;   // 04:05:06
    ASSERT_EQ(f_utime(&vol, "/t.txt", &when), FR_OK);
    ASSERT_EQ(f_stat(&vol, "/t.txt", &info), FR_OK);
    EXPECT_EQ(info.date, when.date);
    EXPECT_EQ(info.time, when.time);
    std::string image = tmp.file("time.img");
    save_image(disk, image);
    Command dir = run("mdir -i " + quote(image) + " ::/t.txt");
    // An outside tool decodes the fields here, which would catch a date and time stored the wrong
    // way round though read back consistently. The hour is searched without a leading zero, so
    // either style of listing matches.
    EXPECT_NE(dir.output.find("2024-02-03"), std::string::npos) << dir.output;
    EXPECT_NE(dir.output.find("4:05"), std::string::npos) << dir.output;
}

TEST_F(FatOps, Labels) {
    // A label has at most 11 characters, plus the terminator.
    char label[12];
    ASSERT_EQ(f_getlabel(&vol, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    ASSERT_EQ(f_setlabel(&vol, "my drive"), FR_OK);
    ASSERT_EQ(f_getlabel(&vol, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MY DRIVE");
    // Twelve characters, one more than fits.
    EXPECT_EQ(f_setlabel(&vol, "TWELVE CHARS"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(&vol, "A.B"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel(&vol, "FERRULE"), FR_OK);
    EXPECT_EQ(fsck_problems(disk, tmp), "");
    ASSERT_EQ(f_setlabel(&vol, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&vol, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(fsck_problems(disk, tmp), "");
}

TEST(FatFormat, ChoosesTheTypeBySize) {
    // The type is what the volume record must show afterwards, with 0 for a format that was
    // refused.
    struct Case {
        uint32_t sectors, reported;
        uint8_t format;
        FRESULT result;
        uint8_t type;
    } cases[] = {
        {2880, 0, FAT_FORMAT_ANY, FR_OK, 12},
        {20000, 0, FAT_FORMAT_ANY, FR_OK, 16},
        {20000, 0, FAT_FORMAT_FAT, FR_OK, 16},
        {20000, 0, FAT_FORMAT_FAT32, FR_MKFS_ABORTED, 0},   // too few clusters for FAT32
        {81920, 0, FAT_FORMAT_FAT32, FR_OK, 32},
        {2000, 8400000, FAT_FORMAT_FAT, FR_MKFS_ABORTED, 0},   // too many clusters for FAT16
        {4, 0, FAT_FORMAT_ANY, FR_MKFS_ABORTED, 0},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        RamDisk disk(c.sectors);
        // Lets the disk claim a size far beyond the 2000 sectors it has. At 128 sectors a cluster,
        // the largest the format allows, 65524 clusters cover 8387072 sectors, so 8400000 is just
        // too many for FAT16.
        disk.reported_sectors = c.reported;
        fat_volume_t vol;
        disk.attach(vol);
        fat_mkfs_options_t opt{c.format, 0, 1};
        // No work buffer is passed, so formatting has to manage without one.
        EXPECT_EQ(f_mkfs(&vol, &opt, nullptr, 0), c.result) << c.sectors;
        // No mount is made in between: a successful format has to leave the volume record with its
        // type already set.
        EXPECT_EQ(vol.fs_type, c.type) << c.sectors;
        if (c.result == FR_OK) {
            EXPECT_EQ(fsck_problems(disk, tmp), "") << c.sectors;
        }
    }
}

// Sizes around the cluster counts where one FAT type gives way to the next.
TEST(FatFormat, SizesAtTheTypeBoundariesPassFsck) {
    TempDir tmp;
    for (uint32_t sectors : {4090u, 4100u, 4110u, 4120u, 4130u, 4200u, 8190u, 8200u, 65600u, 65800u, 66000u, 66100u,
                             131100u, 131300u}) {
        RamDisk disk;
        fat_volume_t vol;
        format(disk, vol, sectors);
        // The first two table entries are reserved and stand for no cluster, so data clusters
        // number two fewer than entries.
        uint32_t clusters = vol.fat_entries - 2;
        // Readers derive the type from the cluster count alone. 4086 entries are 4084 clusters and
        // FAT12; one more makes it FAT16, and a table written in the other width would be misread.
        EXPECT_EQ(vol.fs_type, clusters <= 4084 ? 12 : 16) << sectors;
        EXPECT_EQ(put_file(vol, "/probe.txt", "p"), FR_OK) << sectors;
        EXPECT_EQ(fsck_problems(disk, tmp), "") << sectors;
    }
}

// FAT32 can turn mirroring off and name the one table in use.
TEST(FatMount, UsesTheActiveTableWhenMirroringIsOff) {
    RamDisk disk;
    fat_volume_t vol;
    format(disk, vol, 81920, FAT_FORMAT_FAT32);
    // Written while mirroring is still on, so both copies of the table describe this file.
    ASSERT_EQ(put_file(vol, "/file.bin", pattern(20000, 1)), FR_OK);
    uint8_t *boot = disk.bytes.data();
    // In this byte the top bit turns mirroring off and the low four bits give the active copy, so
    // 0x81 selects copy 1 and 0x82 would select copy 2.
    boot[40] = 0x81;   // mirroring off, copy 1 active
    // Clears copy 0 only. A kit that still read the first table would find no chain for the file.
    std::memset(boot + size_t(vol.fat_start) * 512, 0, size_t(vol.fat_sectors) * 512);
    // The flags are part of the boot sector, so they take effect when the volume is mounted again.
    ASSERT_EQ(f_mount(&vol), FR_OK);
    std::string content;
    ASSERT_EQ(get_file(vol, "/file.bin", &content), FR_OK);
    EXPECT_EQ(content, pattern(20000, 1));
    // Allocation has to use the active copy too: finding free clusters in the cleared one would
    // hand out those of the first file.
    ASSERT_EQ(put_file(vol, "/second.bin", pattern(5000, 2)), FR_OK);
    ASSERT_EQ(get_file(vol, "/second.bin", &content), FR_OK);
    EXPECT_EQ(content, pattern(5000, 2));
    boot[40] = 0x82;   // no such copy
    EXPECT_EQ(f_mount(&vol), FR_NO_FILESYSTEM);
}

TEST(FatMount, RefusesWhatIsNotAVolume) {
    RamDisk blank(2000);
    fat_volume_t vol;
    blank.attach(vol);
    EXPECT_EQ(f_mount(&vol), FR_NO_FILESYSTEM);
    fat_file_t f;
    // After a failed mount the volume refuses work with its own code instead of looking for the
    // path.
    EXPECT_EQ(f_open(&vol, &f, "/x", FAT_READ), FR_NOT_ENABLED);
    // A different kind of blank: here the boot sector's fields are all ones rather than merely
    // unset, and none of them may be taken at face value.
    std::memset(blank.bytes.data(), 0xFF, blank.bytes.size());   // erased flash
    EXPECT_EQ(f_mount(&vol), FR_NO_FILESYSTEM);
    RamDisk none;   // no sectors at all
    none.attach(vol);
    // A disk without sectors is a failure to read, kept apart from a readable disk that holds no
    // file system.
    EXPECT_EQ(f_mount(&vol), FR_DISK_ERR);
    RamDisk large_sectors(2000);
    // The kit's sector arithmetic is in units of 512 bytes, so another size must be refused up
    // front, by formatting as well as by mounting.
    large_sectors.sector_size = 4096;
    large_sectors.attach(vol);
    EXPECT_EQ(f_mkfs(&vol, nullptr, nullptr, 0), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mount(&vol), FR_INVALID_PARAMETER);
}

}  // namespace
