// watch DIR: copies a folder onto the drive, then every file that changes,
// syncing after each round of copies so the board reloads its program.
// Files are never deleted from the drive.  Hidden names and editor backups
// ("~" and ".swp" endings) are left out.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "tools/drive/commands.h"
#include "tools/drive/volume.h"

namespace drive_tool {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(300);

std::atomic<bool> interrupted{false};

void on_interrupt(int) { interrupted.store(true); }

struct Stamp {
    fs::file_time_type modified;
    uintmax_t size = 0;
    bool directory = false;
    bool operator==(const Stamp &) const = default;
};

using Tree = std::map<std::string, Stamp>;  // path relative to the folder, with "/"

bool left_out(const std::string &name) {
    auto ends_with = [&](const char *tail) {
        std::string t = tail;
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    return name.empty() || name[0] == '.' || ends_with("~") || ends_with(".swp");
}

// The folder's entries; parents come before their contents (map order).
Tree scan(const fs::path &root) {
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (left_out(it->path().filename().string())) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::error_code stat_error;
        Stamp stamp;
        stamp.directory = it->is_directory(stat_error);
        if (!stamp.directory && !it->is_regular_file(stat_error)) continue;
        stamp.modified = it->last_write_time(stat_error);
        stamp.size = stamp.directory ? 0 : it->file_size(stat_error);
        if (stat_error) continue;  // vanished meanwhile: the next round sees it
        tree[fs::relative(it->path(), root).generic_string()] = stamp;
    }
    return tree;
}

// Copies the changed entries; false when the drive could not be written
// (the reason is printed once per change of reason).
bool copy_changes(const DeviceOpener &open, const fs::path &root, const Tree &changes, std::string *last_problem) {
    auto report = [&](const std::string &problem) {
        if (problem != *last_problem) fail(problem + " (still watching)");
        *last_problem = problem;
        return false;
    };
    std::string error;
    std::unique_ptr<BlockDevice> device = open(&error);
    if (!device) return report(error);
    Volume volume(*device);
    if (!volume.mount(&error)) return report(error);
    if (!volume.write_refusal().empty()) return report("cannot write: " + volume.write_refusal());
    for (const auto &[relative, stamp] : changes) {
        std::string remote = remote_path(relative);
        if (stamp.directory) {
            FRESULT result = f_mkdir(volume.fat(), remote.c_str());
            if (result != FR_OK && result != FR_EXIST) return report(fat_error(volume, remote, result));
            continue;
        }
        std::ifstream in(root / relative, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string problem = write_remote_file(volume, remote, data);
        if (!problem.empty()) return report(problem);
        std::printf("copied %s\n", remote.c_str());
    }
    if (!volume.sync(&error)) return report(error);
    std::fflush(stdout);
    last_problem->clear();
    return true;
}

}  // namespace

int run_watch(const DeviceOpener &open, const Args &args) {
    fs::path root = args[0];
    std::error_code error;
    if (!fs::is_directory(root, error)) return fail(args[0] + ": not a folder");
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::printf("watching %s (Ctrl-C stops)\n", args[0].c_str());
    std::fflush(stdout);
    Tree copied;
    std::string last_problem;
    while (!interrupted.load()) {
        Tree now = scan(root);
        Tree changes;
        for (const auto &[path, stamp] : now) {
            auto known = copied.find(path);
            if (known == copied.end() || !(known->second == stamp)) changes[path] = stamp;
        }
        if (!changes.empty() && copy_changes(open, root, changes, &last_problem)) {
            for (const auto &[path, stamp] : changes) copied[path] = stamp;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return 0;
}

}  // namespace drive_tool
