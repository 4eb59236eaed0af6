#include "tests/unit/fat/fat_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fat_test {

static fat_disk_result_t ram_read(void *drive, uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *disk = static_cast<RamDisk *>(drive);
    if (uint64_t(sector) + count > disk->sectors()) {
        return FAT_DISK_BAD_PARAMETER;
    }
    memcpy(buf, disk->bytes.data() + size_t(sector) * 512, size_t(count) * 512);
    return FAT_DISK_OK;
}

static fat_disk_result_t ram_write(void *drive, const uint8_t *buf, uint32_t sector, uint32_t count) {
    auto *disk = static_cast<RamDisk *>(drive);
    if (disk->write_protected) {
        return FAT_DISK_WRITE_PROTECTED;
    }
    if (uint64_t(sector) + count > disk->sectors()) {
        return FAT_DISK_BAD_PARAMETER;
    }
    if (disk->writes_left >= 0) {
        if (disk->writes_left < long(count)) {
            return FAT_DISK_ERROR;
        }
        disk->writes_left -= count;
    }
    memcpy(disk->bytes.data() + size_t(sector) * 512, buf, size_t(count) * 512);
    return FAT_DISK_OK;
}

static fat_disk_result_t ram_ioctl(void *drive, uint8_t request, void *buf) {
    auto *disk = static_cast<RamDisk *>(drive);
    switch (request) {
        case FAT_IOCTL_SYNC: disk->syncs++; return FAT_DISK_OK;
        case FAT_IOCTL_INIT: return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_COUNT:
            *static_cast<uint32_t *>(buf) = disk->reported_sectors ? disk->reported_sectors : disk->sectors();
            return FAT_DISK_OK;
        case FAT_IOCTL_SECTOR_SIZE: *static_cast<uint32_t *>(buf) = 512; return FAT_DISK_OK;
        default: return FAT_DISK_BAD_PARAMETER;
    }
}

static uint8_t ram_status(void *drive) {
    return static_cast<RamDisk *>(drive)->write_protected ? FAT_STATUS_WRITE_PROTECTED : 0;
}

static uint32_t test_fattime() { return TEST_FATTIME; }

const fat_disk_ops_t RamDisk::ops = {ram_read, ram_write, ram_ioctl, ram_status, test_fattime};

void RamDisk::attach(fat_volume_t &vol, uint8_t partition) {
    memset(&vol, 0, sizeof vol);
    vol.ops = &ops;
    vol.drive = this;
    vol.partition = partition;
}

TempDir::TempDir() {
    char templ[] = "/tmp/fat_test_XXXXXX";
    path = mkdtemp(templ);
}

TempDir::~TempDir() { run("rm -rf " + quote(path)); }

std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

Command run(const std::string &command) {
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + command + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    Command result{-1, ""};
    if (p == nullptr) {
        return result;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        result.output.append(buf, n);
    }
    int status = pclose(p);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool save_image(const RamDisk &disk, const std::string &path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(disk.bytes.data()), std::streamsize(disk.bytes.size()));
    return bool(out);
}

bool load_image(RamDisk &disk, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    disk.bytes.assign(s.begin(), s.end());
    return bool(in) && !s.empty();
}

std::string fsck_problems(const RamDisk &disk, const TempDir &dir, uint32_t offset) {
    std::string image = dir.file("fsck.img");
    RamDisk part;
    part.bytes.assign(disk.bytes.begin() + long(offset) * 512, disk.bytes.end());
    if (!save_image(part, image)) {
        return "cannot save image";
    }
    Command c = run("fsck.fat -n " + quote(image));
    return c.status == 0 ? "" : c.output;
}

static void walk(fat_volume_t &vol, const std::string &dir, Tree &tree) {
    fat_dir_t dp;
    ASSERT_EQ(f_opendir(&vol, &dp, dir.empty() ? "/" : dir.c_str()), FR_OK) << dir;
    std::vector<std::pair<std::string, bool>> entries;
    for (;;) {
        fat_info_t info;
        ASSERT_EQ(f_readdir(&dp, &info), FR_OK);
        if (info.name[0] == 0) {
            break;
        }
        entries.push_back({info.name, (info.attrib & FAT_ATTR_DIRECTORY) != 0});
    }
    EXPECT_EQ(f_closedir(&dp), FR_OK);
    for (auto &[name, is_dir] : entries) {
        std::string path = dir + "/" + name;
        if (is_dir) {
            tree[path] = "/";
            walk(vol, path, tree);
        } else {
            std::string content;
            EXPECT_EQ(get_file(vol, path, &content), FR_OK) << path;
            tree[path] = content;
        }
    }
}

Tree kit_tree(fat_volume_t &vol) {
    Tree tree;
    walk(vol, "", tree);
    return tree;
}

static void read_host(const std::string &root, const std::string &rel, Tree &tree) {
    DIR *d = opendir((root + rel).c_str());
    if (d == nullptr) {
        return;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = rel + "/" + name;
        struct stat st;
        lstat((root + path).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            tree[path] = "/";
            read_host(root, path, tree);
        } else {
            std::ifstream in(root + path, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            tree[path] = ss.str();
        }
    }
    closedir(d);
}

Tree mtools_tree(const RamDisk &disk, const TempDir &dir, uint32_t offset) {
    std::string image = dir.file("mtools.img");
    std::string out = dir.file("extract");
    run("rm -rf " + quote(out) + " && mkdir " + quote(out));
    save_image(disk, image);
    std::string at = offset ? "@@" + std::to_string(offset * 512) : "";
    Command listing = run("mdir -i " + quote(image + at) + " -b ::/");
    Tree tree;
    if (listing.output.find_first_not_of(" \n") == std::string::npos) {
        return tree;   // empty root
    }
    Command c = run("mcopy -s -n -m -i " + quote(image + at) + " '::/*' " + quote(out + "/"));
    if (c.status != 0) {
        tree["<mcopy failed>"] = c.output;
        return tree;
    }
    read_host(out, "", tree);
    return tree;
}

bool write_host_tree(const std::string &root, const Tree &tree) {
    for (auto &[path, content] : tree) {
        std::string full = root + path;
        if (content == "/") {
            if (mkdir(full.c_str(), 0755) != 0) {
                return false;
            }
        } else {
            std::ofstream out(full, std::ios::binary);
            out.write(content.data(), std::streamsize(content.size()));
            if (!out) {
                return false;
            }
        }
    }
    return true;
}

std::string describe(const Tree &tree) {
    std::string s;
    for (auto &[path, content] : tree) {
        s += path + (content == "/" ? "/" : " (" + std::to_string(content.size()) + " bytes)") + "\n";
    }
    return s;
}

void format(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format) {
    disk.bytes.assign(size_t(sectors) * 512, 0xA5);
    disk.attach(vol);
    fat_mkfs_options_t opt{format, 0, 0x12345678};
    uint8_t work[4096];
    ASSERT_EQ(f_mkfs(&vol, &opt, work, sizeof work), FR_OK);
}

FRESULT put_file(fat_volume_t &vol, const std::string &path, const std::string &content, uint8_t mode) {
    fat_file_t f;
    FRESULT res = f_open(&vol, &f, path.c_str(), mode);
    if (res != FR_OK) {
        return res;
    }
    uint32_t done;
    res = f_write(&f, content.data(), uint32_t(content.size()), &done);
    FRESULT closed = f_close(&f);
    if (res == FR_OK && done != content.size()) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : closed;
}

FRESULT get_file(fat_volume_t &vol, const std::string &path, std::string *content) {
    fat_file_t f;
    FRESULT res = f_open(&vol, &f, path.c_str(), FAT_READ);
    if (res != FR_OK) {
        return res;
    }
    content->clear();
    char buf[1000];   // not a multiple of the sector size: exercises both read paths
    for (;;) {
        uint32_t done;
        res = f_read(&f, buf, sizeof buf, &done);
        if (res != FR_OK || done == 0) {
            break;
        }
        content->append(buf, done);
    }
    f_close(&f);
    return res;
}

std::string pattern(size_t length, unsigned seed) {
    std::string s(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

}  // namespace fat_test
