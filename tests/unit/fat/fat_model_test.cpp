// A random sequence of operations against an in-memory model of files and
// directories; at the end the kit, mtools and fsck.fat must all agree.
#include <random>
#include <set>

#include "tests/unit/fat/fat_support.h"

using namespace fat_test;

namespace {

// Names differ from each other even ignoring case, so model paths can be
// compared exactly.
const char *const NAMES[] = {"a", "B.TXT", "lower.txt", "Long file name one.text", "\xc3\x9cnic\xc3\xb6" "de",
                             "x.y.z", "MiXeD", "n2", ".dotted", "name with  spaces", "sub"};

// Paths are absolute without a trailing slash, and the root is the empty string. A path is in
// files or in dirs, not both; the steps keep this by changing the model only as a successful call
// would.
struct Model {
    Tree files;                 // path -> content
    std::set<std::string> dirs{""};

    bool exists(const std::string &p) const { return files.count(p) || dirs.count(p); }
    // The added slash keeps siblings apart: for "/a", the entry "/a/n2" counts but a sibling "/ab"
    // would not. Searching backwards from position 0 makes rfind a plain prefix test.
    bool dir_empty(const std::string &d) const {
        for (auto &f : files) {
            if (f.first.rfind(d + "/", 0) == 0) return false;
        }
        for (auto &x : dirs) {
            if (x.rfind(d + "/", 0) == 0) return false;
        }
        return true;
    }
    // A directory appears with "/" as its content, the form the trees read from the volume are
    // compared in. The root is left out.
    Tree tree() const {
        Tree t = files;
        for (auto &d : dirs) {
            if (!d.empty()) t[d] = "/";
        }
        return t;
    }
};

// The parameters are the sector count, the format flags and the random seed.
class FatModel : public ::testing::TestWithParam<std::tuple<uint32_t, uint8_t, unsigned>> {};

TEST_P(FatModel, RandomOperationsMatchTheModel) {
    auto [sectors, format_flags, seed] = GetParam();
    TempDir tmp;
    RamDisk disk;
    fat_volume_t vol;
    format(disk, vol, sectors, format_flags);
    Model m;
    std::mt19937 rng(seed);
    // The modulo keeps runs repeatable on any standard library: the output of mt19937 is fixed by
    // the standard, that of the distribution classes is not.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    // Returns a copy of the name, so a chosen path stays valid when a later step erases or
    // rebuilds the set.
    auto any_dir = [&]() { auto it = m.dirs.begin(); std::advance(it, pick(m.dirs.size())); return *it; };
    auto any_path = [&]() { return any_dir() + "/" + NAMES[pick(std::size(NAMES))]; };

    for (int step = 0; step < 800; step++) {
        std::string path = any_path();
        SCOPED_TRACE("step " + std::to_string(step) + " on " + path);
        // Writing has two of the eight numbers, so it comes up twice as often as each other
        // operation and the volume gains content to work on.
        switch (pick(8)) {
            case 0:
            case 1: {   // write somewhere in a file, maybe past its end
                fat_file_t f;
                FRESULT res = f_open(&vol, &f, path.c_str(), FAT_READ | FAT_WRITE | FAT_OPEN_ALWAYS);
                if (m.dirs.count(path)) {
                    ASSERT_EQ(res, FR_DENIED);
                    break;
                }
                ASSERT_EQ(res, FR_OK);
                // Creates an empty entry when the path is new, just as FAT_OPEN_ALWAYS creates the
                // file.
                std::string &content = m.files[path];
                uint32_t at = uint32_t(pick(content.size() + 3000));
                std::string data = pattern(pick(5000), unsigned(step));
                ASSERT_EQ(f_lseek(&f, at), FR_OK);
                uint32_t done;
                ASSERT_EQ(f_write(&f, data.data(), uint32_t(data.size()), &done), FR_OK);
                ASSERT_EQ(done, data.size());
                ASSERT_EQ(f_close(&f), FR_OK);
                // Grows the model with zeros first, as the seek past the end does on the volume.
                // With 100 bytes, at 2500 and 10 bytes of data, the content becomes 2510 long with
                // zeros from 100 to 2499. Empty data still leaves 2500 bytes, because the seek
                // alone extends the file. The resize also keeps replace from throwing on a
                // position beyond the end.
                if (content.size() < at + data.size()) content.resize(at + data.size(), '\0');
                content.replace(at, data.size(), data);
                break;
            }
            case 2: {   // truncate or replace
                fat_file_t f;
                bool replace = pick(2);
                FRESULT res = f_open(&vol, &f, path.c_str(), FAT_WRITE | (replace ? FAT_CREATE_ALWAYS : 0));
                if (m.dirs.count(path)) {
                    ASSERT_EQ(res, FR_DENIED);
                    break;
                }
                if (!replace && !m.files.count(path)) {
                    ASSERT_EQ(res, FR_NO_FILE);
                    break;
                }
                ASSERT_EQ(res, FR_OK);
                std::string &content = m.files[path];
                // The + 1 lets the cut fall exactly at the end, where truncating must change
                // nothing.
                uint32_t at = replace ? 0 : uint32_t(pick(content.size() + 1));
                ASSERT_EQ(f_lseek(&f, at), FR_OK);
                ASSERT_EQ(f_truncate(&f), FR_OK);
                ASSERT_EQ(f_close(&f), FR_OK);
                content.resize(at);
                break;
            }
            case 3: {   // remove
                FRESULT res = f_unlink(&vol, path.c_str());
                if (m.files.count(path)) {
                    ASSERT_EQ(res, FR_OK);
                    m.files.erase(path);
                } else if (m.dirs.count(path)) {
                    // Asked after f_unlink but before the model changes, so it still describes the
                    // state the call met.
                    bool empty = m.dir_empty(path);
                    ASSERT_EQ(res, empty ? FR_OK : FR_DENIED);
                    if (empty) m.dirs.erase(path);
                } else {
                    ASSERT_EQ(res, FR_NO_FILE);
                }
                break;
            }
            case 4: {
                // A path with three slashes may still be created, one with four is skipped.
                // Renames are not limited, so a moved directory can end up deeper.
                if (std::count(path.begin(), path.end(), '/') > 3) break;   // keep the tree shallow
                FRESULT res = f_mkdir(&vol, path.c_str());
                bool taken = m.exists(path);
                ASSERT_EQ(res, taken ? FR_EXIST : FR_OK);
                if (!taken) m.dirs.insert(path);
                break;
            }
            case 5: {   // rename, maybe across directories
                std::string to = any_path();
                FRESULT res = f_rename(&vol, path.c_str(), to.c_str());
                // The order of these branches is the kit's order of precedence. A missing source
                // wins even when both paths are equal, and an existing target inside the moved
                // directory gives FR_EXIST, not FR_INVALID_NAME.
                if (!m.exists(path)) {
                    ASSERT_EQ(res, FR_NO_FILE);
                } else if (to == path) {
                    ASSERT_EQ(res, FR_OK);
                } else if (m.exists(to)) {
                    ASSERT_EQ(res, FR_EXIST);
                } else if (m.dirs.count(path) && to.rfind(path + "/", 0) == 0) {
                    ASSERT_EQ(res, FR_INVALID_NAME);
                } else {
                    ASSERT_EQ(res, FR_OK);
                    Tree files;
                    std::set<std::string> dirs;
                    // Rewrites the path itself and everything below it. Renaming "/a" to "/n2"
                    // turns "/a/sub" into "/n2/sub" and leaves other paths as they were.
                    auto moved = [&](const std::string &p) {
                        return p == path ? to : p.rfind(path + "/", 0) == 0 ? to + p.substr(path.size()) : p;
                    };
                    // Keys of a map or set cannot be changed in place, so both containers are
                    // rebuilt and then swapped in together.
                    for (auto &f : m.files) files[moved(f.first)] = f.second;
                    for (auto &d : m.dirs) dirs.insert(moved(d));
                    m.files = files;
                    m.dirs = dirs;
                }
                break;
            }
            case 6: {   // read back
                std::string content;
                FRESULT res = get_file(vol, path, &content);
                if (m.files.count(path)) {
                    ASSERT_EQ(res, FR_OK);
                    ASSERT_EQ(content, m.files[path]);
                } else {
                    ASSERT_EQ(res, m.dirs.count(path) ? FR_DENIED : FR_NO_FILE);
                }
                break;
            }
            case 7:
                // A remount refuses records opened before it, which is harmless here because the
                // cases close what they open. It makes later steps work from what really reached
                // the disk.
                ASSERT_EQ(f_mount(&vol), FR_OK);
                break;
        }
    }
    // The kit reading its own volume could agree with itself on a wrong layout, so two independent
    // readers look at the same disk afterwards.
    EXPECT_EQ(kit_tree(vol), m.tree());
    EXPECT_EQ(fsck_problems(disk, tmp), "");
    Tree seen = mtools_tree(disk, tmp);
    EXPECT_EQ(seen, m.tree()) << describe(seen);
}

// 4000 sectors cannot hold more than 4084 clusters, so the first run is FAT12. The second and
// third differ only in their seed, and the last forces FAT32.
INSTANTIATE_TEST_SUITE_P(Fat, FatModel,
                         ::testing::Values(std::make_tuple(4000u, FAT_FORMAT_ANY, 1u),
                                           std::make_tuple(20000u, FAT_FORMAT_ANY, 2u),
                                           std::make_tuple(20000u, FAT_FORMAT_ANY, 3u),
                                           std::make_tuple(81920u, FAT_FORMAT_FAT32, 4u)));

}  // namespace
