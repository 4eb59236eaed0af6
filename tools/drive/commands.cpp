/*
 * Carries out the one-shot drive commands and holds the table that main searches for them. Each
 * handler opens a Session, which opens the device and mounts its FAT volume, then works through
 * the FAT kit and turns the outcome into an exit status. Commands that change the drive open the
 * Session for writing and end with a sync, without which they do not report success.
 * write_remote_file and remote_path are shared with the watch command, which manages its own
 * device and volume.
 */
#include "tools/drive/commands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/drive/volume.h"

namespace drive_tool {
namespace {

// An opened device with its mounted volume, or the reason it failed.
struct Session {
    std::unique_ptr<BlockDevice> device;
    // Declared after device because Volume keeps a reference to it: members are destroyed in
    // reverse order, so the volume goes first. A null volume is how callers recognise failure,
    // with the reason in error.
    std::unique_ptr<Volume> volume;
    std::string error;

    explicit Session(const DeviceOpener &open, bool for_writing) {
        device = open(&error);
        if (!device) return;
        volume = std::make_unique<Volume>(*device);
        if (!volume->mount(&error)) {
            volume.reset();
        } else if (for_writing && !volume->write_refusal().empty()) {
            // A refusal is turned into a failed session here, before any FAT call tries to change
            // the drive.
            error = "cannot write: " + volume->write_refusal();
            volume.reset();
        }
    }
};

// Last component of a path, ignoring trailing slashes: "src/code.py" and "src/code.py/" both give
// "code.py". A path of "/" gives an empty string.
std::string base_name(const std::string &path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The root is answered without asking f_stat. A path that cannot be looked up counts as not a
// directory, so callers that care must find the reason themselves, as run_ls does.
bool is_directory(Volume &volume, const std::string &path) {
    if (path == "/") return true;
    fat_info_t info;
    return f_stat(volume.fat(), path.c_str(), &info) == FR_OK && (info.attrib & FAT_ATTR_DIRECTORY);
}

// The whole of a drive file, or the reason it cannot be read.
bool read_remote_file(Volume &volume, const std::string &remote, std::string *data, std::string *error) {
    fat_file_t file = {};
    FRESULT result = f_open(volume.fat(), &file, remote.c_str(), FAT_READ);
    if (result != FR_OK) {
        *error = fat_error(volume, remote, result);
        return false;
    }
    // The buffer takes the file's full size first, so one f_read can fill it.
    data->resize(f_size(&file));
    uint32_t done = 0;
    result = f_read(&file, data->data(), (uint32_t)data->size(), &done);
    f_close(&file);
    // A read that succeeds but comes up short is reported as FR_INT_ERR, which reads "the volume
    // is damaged", because the file's size and its contents disagree.
    if (result != FR_OK || done != data->size()) {
        *error = fat_error(volume, remote, result != FR_OK ? result : FR_INT_ERR);
        return false;
    }
    return true;
}

// Prints the reason itself when the sync fails, so callers just return 1 and must not call fail
// again.
bool finish_writing(Session &session) {
    std::string error;
    if (!session.volume->sync(&error)) {
        fail(error);
        return false;
    }
    return true;
}

void print_entry(const fat_info_t &info) {
    if (info.attrib & FAT_ATTR_DIRECTORY) {
        std::printf("%10s  %s/\n", "<dir>", info.name);
    } else {
        std::printf("%10u  %s\n", (unsigned)info.size, info.name);
    }
}

int run_ls(const DeviceOpener &open, const Args &args) {
    Session session(open, false);
    if (!session.volume) return fail(session.error);
    Volume &volume = *session.volume;
    std::string path = remote_path(args.empty() ? "/" : args[0]);
    if (!is_directory(volume, path)) {
        // Either a plain file, which is listed as a single entry, or a failed lookup; the second
        // f_stat tells which.
        fat_info_t info;
        FRESULT result = f_stat(volume.fat(), path.c_str(), &info);
        if (result != FR_OK) return fail(fat_error(volume, path, result));
        print_entry(info);
        return 0;
    }
    fat_dir_t dir = {};
    FRESULT result = f_opendir(volume.fat(), &dir, path.c_str());
    if (result != FR_OK) return fail(fat_error(volume, path, result));
    // The end of the directory is marked by an empty name with FR_OK, so the loop checks both.
    fat_info_t info;
    while ((result = f_readdir(&dir, &info)) == FR_OK && info.name[0] != '\0') print_entry(info);
    f_closedir(&dir);
    // result still holds the last f_readdir outcome, so a listing that breaks off midway exits
    // with 1 although some entries were printed.
    return result == FR_OK ? 0 : fail(fat_error(volume, path, result));
}

int run_cat(const DeviceOpener &open, const Args &args) {
    Session session(open, false);
    if (!session.volume) return fail(session.error);
    std::string data, error;
    if (!read_remote_file(*session.volume, remote_path(args[0]), &data, &error)) return fail(error);
    std::fwrite(data.data(), 1, data.size(), stdout);
    // Output is buffered, so a failed write may only show up at the flush.
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the output");
}

int run_get(const DeviceOpener &open, const Args &args) {
    Session session(open, false);
    if (!session.volume) return fail(session.error);
    std::string remote = remote_path(args[0]);
    std::string local = args.size() > 1 ? args[1] : base_name(remote);
    std::string data, error;
    if (!read_remote_file(*session.volume, remote, &data, &error)) return fail(error);
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
    // Closing flushes the stream, so the test below also catches errors in the last buffered
    // bytes.
    out.close();
    return out ? 0 : fail(local + ": cannot write the file");
}

int run_put(const DeviceOpener &open, const Args &args) {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) return fail(args[0] + ": cannot read the file");
    // The local file is read whole before the drive is opened, so an unreadable name fails without
    // touching the drive.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Session session(open, true);
    if (!session.volume) return fail(session.error);
    std::string remote = remote_path(args.size() > 1 ? args[1] : base_name(args[0]));
    if (is_directory(*session.volume, remote)) {
        // A directory as target keeps the local name: "put src/code.py /lib" writes
        // "/lib/code.py". The root is replaced by "" so that the result is "/code.py" and not
        // "//code.py".
        remote = remote_path((remote == "/" ? "" : remote) + "/" + base_name(args[0]));
    }
    std::string error = write_remote_file(*session.volume, remote, data);
    if (!error.empty()) return fail(error);
    return finish_writing(session) ? 0 : 1;
}

// rm and mkdir: one change to one path, then a sync.
int change_path(const DeviceOpener &open, const std::string &argument,
                FRESULT (*change)(fat_volume_t *, const char *)) {
    Session session(open, true);
    if (!session.volume) return fail(session.error);
    std::string path = remote_path(argument);
    // f_unlink and f_mkdir share this signature, which lets both commands use the same steps.
    FRESULT result = change(session.volume->fat(), path.c_str());
    if (result != FR_OK) return fail(fat_error(*session.volume, path, result));
    return finish_writing(session) ? 0 : 1;
}

int run_rm(const DeviceOpener &open, const Args &args) { return change_path(open, args[0], f_unlink); }

int run_mkdir(const DeviceOpener &open, const Args &args) { return change_path(open, args[0], f_mkdir); }

}  // namespace

// main checks the argument count against these limits before calling run. Handlers with a minimum
// of 1 therefore use args[0] unchecked, while ls must handle an empty list. The null name ends
// both the help loop and the command search.
const Command kCommands[] = {
    {"ls", "[PATH]", 0, 1, run_ls},
    {"cat", "PATH", 1, 1, run_cat},
    {"put", "LOCAL [REMOTE]", 1, 2, run_put},
    {"get", "REMOTE [LOCAL]", 1, 2, run_get},
    {"rm", "PATH", 1, 1, run_rm},
    {"mkdir", "PATH", 1, 1, run_mkdir},
    {"watch", "DIR", 1, 1, run_watch},
    {nullptr, nullptr, 0, 0, nullptr},
};

int fail(const std::string &message) {
    std::fprintf(stderr, "ferrule drive: %s\n", message.c_str());
    return 1;
}

// "lib/" becomes "/lib", and both "" and "/" become "/"; the size check keeps the root's own
// slash.
std::string remote_path(const std::string &path) {
    std::string result = path.empty() || path[0] != '/' ? "/" + path : path;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string write_remote_file(Volume &volume, const std::string &remote, const std::string &data) {
    fat_file_t file = {};
    FRESULT result = f_open(volume.fat(), &file, remote.c_str(), FAT_WRITE | FAT_CREATE_ALWAYS);
    if (result != FR_OK) return fat_error(volume, remote, result);
    uint32_t done = 0;
    result = f_write(&file, data.data(), (uint32_t)data.size(), &done);
    FRESULT closed = f_close(&file);
    // A failed close fails the copy too, but an earlier f_write error is kept as the more direct
    // reason.
    if (result == FR_OK) result = closed;
    if (result != FR_OK) return fat_error(volume, remote, result);
    // A full drive shows up as FR_OK with fewer bytes written than asked for, so the count needs
    // its own check.
    if (done != data.size()) {
        // A cut-off program would run as if it were whole: drop it.
        f_unlink(volume.fat(), remote.c_str());
        return remote + ": the drive is full";
    }
    return "";
}

}  // namespace drive_tool
