/*
 * Gives the drive tests their views of one simulated drive. DriveTest reads files and directories
 * through the firmware's mounted volume and copies the raw flash blocks into an image for outside
 * tools. UsbHost runs a separate FAT volume whose disk operations go to the USB disk callbacks, so
 * both sides reach the same storage, each with its own FAT state. It must be mounted with
 * f_mount() before use.
 */
#include "tests/unit/drive/drive_fixture.h"

#include <cstdio>
#include <fstream>

#include "supervisor/shared/usb_disk.h"

namespace drive_test {

std::string DriveTest::export_volume() {
    std::string path = drive.path() + ".vol";
    std::vector<uint8_t> bytes = whole_drive();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path;
}

std::string DriveTest::read_file(const char *path) {
    fat_file_t file = {};
    // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
    // string.
    if (f_open(fat(), &file, path, FAT_READ) != FR_OK) return "<missing>";
    std::string data(f_size(&file), '\0');
    uint32_t done = 0;
    EXPECT_EQ(f_read(&file, data.data(), (uint32_t)data.size(), &done), FR_OK);
    f_close(&file);
    return data;
}

std::vector<std::string> DriveTest::list(const char *path) {
    std::vector<std::string> names;
    fat_dir_t dir = {};
    if (f_opendir(fat(), &dir, path) != FR_OK) return names;
    fat_info_t info;
    while (f_readdir(&dir, &info) == FR_OK && info.name[0] != '\0') names.push_back(info.name);
    f_closedir(&dir);
    return names;
}

// The status is the raw value from pclose(): 0 means a normal exit with code 0, but on Linux exit
// code 1 arrives as 256.
std::string run_command(const std::string &command, int *status) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    *status = pclose(pipe);
    return output;
}

namespace {

fat_disk_result_t host_read(void *, uint8_t *buf, uint32_t sector, uint32_t count) {
    return _zephyr_disk_read(nullptr, buf, sector, count) == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
}

fat_disk_result_t host_write(void *, const uint8_t *buf, uint32_t sector, uint32_t count) {
    return _zephyr_disk_write(nullptr, buf, sector, count) == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
}

fat_disk_result_t host_ioctl(void *, uint8_t request, void *buf) {
    switch (request) {
        case FAT_IOCTL_SECTOR_COUNT:
            return _zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_COUNT, buf) == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
        case FAT_IOCTL_SECTOR_SIZE:
            return _zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_SIZE, buf) == 0 ? FAT_DISK_OK : FAT_DISK_ERROR;
        // Other requests, a sync among them, succeed without reaching the drive, so the tests
        // issue DISK_IOCTL_CTRL_SYNC themselves.
        default:
            return FAT_DISK_OK;
    }
}

uint8_t host_status(void *) { return 0; }
uint32_t host_time() { return 0x5A210000; }

const fat_disk_ops_t host_ops = {host_read, host_write, host_ioctl, host_status, host_time};

}  // namespace

UsbHost::UsbHost() {
    fat.ops = &host_ops;
    // Block 0 of the USB disk holds the partition table, so the volume is looked up through its
    // first entry.
    fat.partition = 1;
}

}  // namespace drive_test
