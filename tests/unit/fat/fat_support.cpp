/*
 * Moves volumes between the RAM disk, image files and the host's tools, and reduces each view of a
 * volume to a Tree so that tests can compare them with ==. kit_tree walks a mounted volume through
 * the kit, while mtools_tree saves an image, extracts it with mcopy and reads the host files. Host
 * commands go through run, with paths passed through quote. The fixed image names in a TempDir are
 * overwritten by the next call that uses the same directory.
 */
#include "tests/unit/fat/fat_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fat_test {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char templ[] = "/tmp/fat_test_XXXXXX";
    path = mkdtemp(templ);
}

TempDir::~TempDir() { run("rm -rf " + quote(path)); }

std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: a'b becomes 'a'\''b'.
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
    // The pipe is drained to its end before pclose, so a command with much output is not cut off.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        result.output.append(buf, n);
    }
    int status = pclose(p);
    // A command ended by a signal has no exit code and reports -1, as does one that popen could
    // not start.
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
    // An empty file counts as a failure, just like one that cannot be opened.
    return bool(in) && !s.empty();
}

std::string fsck_problems(const RamDisk &disk, const TempDir &dir, uint32_t offset) {
    std::string image = dir.file("fsck.img");
    RamDisk part;
    // The sectors before `offset` are left out, so the image starts with the volume's boot sector,
    // where fsck.fat looks for it. `offset` must not exceed the disk's size.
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
    // The entries are collected first so that the directory is closed before the recursion; only
    // one is open at a time, however deep the tree.
    std::vector<std::pair<std::string, bool>> entries;
    for (;;) {
        fat_info_t info;
        ASSERT_EQ(f_readdir(&dp, &info), FR_OK);
        if (info.name[0] == 0) {
            break;
        }
        // Nothing here filters "." and "..", so f_readdir must leave them out or the walk would
        // keep descending into the same directory.
        entries.push_back({info.name, (info.attrib & FAT_ATTR_DIRECTORY) != 0});
    }
    EXPECT_EQ(f_closedir(&dp), FR_OK);
    for (auto &[name, is_dir] : entries) {
        // The root is passed as an empty string, which gives "/name" and not "//name".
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
    // A second call with the same TempDir must not find files from the first extraction.
    run("rm -rf " + quote(out) + " && mkdir " + quote(out));
    save_image(disk, image);
    // mtools takes a byte offset after "@@" in the image name: sector 1 becomes "@@512".
    std::string at = offset ? "@@" + std::to_string(offset * 512) : "";
    Command listing = run("mdir -i " + quote(image + at) + " -b ::/");
    Tree tree;
    // On an empty root the wildcard below would match nothing and mcopy would fail, so this case
    // is settled from the listing.
    if (listing.output.find_first_not_of(" \n") == std::string::npos) {
        return tree;   // empty root
    }
    // The quotes keep the host shell from expanding the pattern; mtools matches it against the
    // volume.
    Command c = run("mcopy -s -n -m -i " + quote(image + at) + " '::/*' " + quote(out + "/"));
    if (c.status != 0) {
        // Real paths start with "/", so this key makes a comparison with any expected tree fail
        // and carries mcopy's message along.
        tree["<mcopy failed>"] = c.output;
        return tree;
    }
    read_host(out, "", tree);
    return tree;
}

bool write_host_tree(const std::string &root, const Tree &tree) {
    // The path order of the map creates each directory before its contents, provided the tree
    // lists every parent.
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
        // Directories end in a slash and files show their size, as in "/lib/" and "/a.b.c.d (0
        // bytes)".
        s += path + (content == "/" ? "/" : " (" + std::to_string(content.size()) + " bytes)") + "\n";
    }
    return s;
}

void format(RamDisk &disk, fat_volume_t &vol, uint32_t sectors, uint8_t format) {
    // A failure is recorded as fatal but returns only from this helper, so the caller's next
    // statements still run.
    ASSERT_EQ(format_disk(disk, vol, sectors, format), FR_OK);
}

}  // namespace fat_test
