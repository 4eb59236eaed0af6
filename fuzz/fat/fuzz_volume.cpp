// libFuzzer target: a populated volume with the input's byte patches over
// its metadata, mounted and driven through every operation.  The first input
// byte picks FAT12, FAT16 or FAT32; each further 4 bytes are an offset (3
// bytes) into the boot sector, tables and early directories and a value.
#include <cstdlib>

#include "tests/unit/fat/fat_exercise.h"

using namespace fat_test;

namespace {

struct Base {
    RamDisk disk;
    uint32_t metadata_bytes;
};

const Base &base(unsigned kind) {
    static Base bases[3];
    static constexpr uint32_t sectors[3] = {3000, 9000, 70000};
    static constexpr uint8_t formats[3] = {FAT_FORMAT_ANY, FAT_FORMAT_ANY, FAT_FORMAT_FAT32};
    Base &b = bases[kind];
    if (b.disk.bytes.empty()) {
        fat_volume_t vol;
        if (format_disk(b.disk, vol, sectors[kind], formats[kind]) != FR_OK || populate_sample(vol) != FR_OK) {
            abort();
        }
        b.metadata_bytes = (vol.data_start + 40 * vol.cluster_sectors) * 512;
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Base &b = base(data[0] % 3);
    RamDisk disk;
    disk.bytes = b.disk.bytes;
    for (size_t i = 1; i + 4 <= size; i += 4) {
        uint32_t offset = uint32_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % b.metadata_bytes;
        disk.bytes[offset] = data[i + 3];
    }
    fat_volume_t vol;
    disk.attach(vol);
    FRESULT res = f_mount(&vol);
    if (res < FR_OK || res > FR_INVALID_PARAMETER || (res == FR_OK && !exercise_volume(vol))) {
        abort();
    }
    return 0;
}
