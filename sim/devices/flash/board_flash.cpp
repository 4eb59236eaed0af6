// The flash driver and flash-map calls over the board's NOR model.
#include "sim/devices/flash/board_flash.h"

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include "sim/rtos/shutdown.h"

namespace {

// Serializes configuring and opening; the array has a lock of its own for its operations.
std::mutex config_lock;
sim::BoardFlashConfig config;
sim::NorFlash array;
// --power-cut-after: 0 for none, else the changes before the cut, plus one.
uint32_t power_cut_after_plus_one;
constexpr uint32_t TORN_BYTES = 100;     // of the change the cut interrupts
constexpr int POWER_CUT_EXIT_STATUS = 3;

// Starts uninitialized, so device_is_ready refuses the flash until ensure_open has run.
struct device_state nor_state = {0, false};
const struct device nor_device = {"w25q512jv", nullptr, nullptr, &nor_state, nullptr};

// The driver reports the parameters of the configured array.
struct flash_parameters parameters = {1, 0xFF};

// The size given here is replaced by the configured one when the drive is opened.
struct flash_area drive_area = {SIM_DRIVE_PARTITION_ID, 0, 0, SIM_DRIVE_PARTITION_OFFSET,
                                SIM_DRIVE_PARTITION_SIZE, &nor_device, "ferrule"};

void report_flash_stats_at_exit();

// Opens the drive file if it is not open yet; the device's state says
// whether that worked.
void ensure_open() {
    // Held across the check and the opening, so two threads opening an area at the same moment
    // open the drive file once.
    std::lock_guard<std::mutex> guard(config_lock);
    if (array.is_open()) return;
    sim::NorGeometry geometry{config.partition_size, config.page_size, config.erase_value};
    std::string error;
    bool opened = array.open(config.path, geometry, &error);
    if (!opened) std::fprintf(stderr, "ferrule: cannot open the drive: %s\n", error.c_str());
    parameters.erase_value = config.erase_value;
    // to_array and area_range_ok check against this size, so a small test drive gets its real
    // limits.
    drive_area.fa_size = config.partition_size;
    // A failed opening still counts as initialized but with a nonzero result, which
    // device_is_ready turns into false. The array stays closed, so the next flash_area_open tries
    // again.
    nor_state.init_res = opened ? 0 : 1;
    nor_state.initialized = true;
    // Must follow array.open, which clears any armed cut. An option value of 0 is stored as 1 and
    // arms the cut with 0, so the very first change is torn.
    if (opened && power_cut_after_plus_one != 0) array.cut_power_after(power_cut_after_plus_one - 1, TORN_BYTES);
    if (opened) report_flash_stats_at_exit();
}

// FERRULE_FLASH_STATS=PATH: when the simulator ends, PATH receives the
// drive's operation counts and broken NOR rules ("reads N writes N erases N
// violations N"), for benchmarks and tests.
char stats_path[256];

// The counts and violations date from the array's latest opening, since opening resets them.
void write_flash_stats() {
    int fd = ::open(stats_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[128];
    int length = std::snprintf(line, sizeof line, "reads %u writes %u erases %u violations %u\n",
                               array.count(sim::NorOp::read), array.count(sim::NorOp::write),
                               array.count(sim::NorOp::erase), (unsigned)array.violations().size());
    if (length > 0) (void)!::write(fd, line, (size_t)length);
    ::close(fd);
}

void report_flash_stats_at_exit() {
    static bool registered = false;
    const char *path = std::getenv("FERRULE_FLASH_STATS");
    // The drive may be opened again after a new configuration; the flag keeps the exit handler
    // from being registered twice. A path of 255 characters still fits with its terminator, and a
    // longer one turns the report off.
    if (registered || path == nullptr || std::strlen(path) >= sizeof stats_path) return;
    std::strcpy(stats_path, path);
    sim_on_exit(write_flash_stats);
    registered = true;
}

// After a change: a board whose power was cut stops there.
int end_at_power_cut(int result) {
    // Testing the option first means that a cut armed directly on the array, as a test can do
    // through board_flash, does not end the program. The interrupted change itself reports
    // success, so its result alone would not reveal the cut.
    if (power_cut_after_plus_one != 0 && array.power_is_cut()) {
        std::fprintf(stderr, "ferrule: power cut\n");
        sim_exit(POWER_CUT_EXIT_STATUS);
    }
    return result;
}

// Maps a device range onto the array; false when it leaves the partition.
bool to_array(const struct device *dev, off_t offset, size_t len, uint32_t *array_offset) {
    if (dev != &nor_device || offset < (off_t)SIM_DRIVE_PARTITION_OFFSET) return false;
    // The driver API counts from the start of the chip, the array from the start of the partition:
    // device offset 0x621000 becomes 0x1000.
    uint32_t inside = (uint32_t)(offset - SIM_DRIVE_PARTITION_OFFSET);
    // Comparing the length with the space left, rather than adding it to the offset, cannot wrap
    // around for huge lengths.
    if (inside > drive_area.fa_size || len > drive_area.fa_size - inside) return false;
    *array_offset = inside;
    return true;
}

// A zero-length range at the very end of the area is accepted. The sign is checked first because a
// negative offset would become a huge number in the cast.
bool area_range_ok(const struct flash_area *fa, off_t off, size_t len) {
    return fa != nullptr && off >= 0 && (size_t)off <= fa->fa_size && len <= fa->fa_size - (size_t)off;
}

}  // namespace

// The value is read when the drive is opened, so set it before the first flash_area_open; a drive
// already open is not armed.
extern "C" void sim_flash_power_cut_after(uint32_t changes) { power_cut_after_plus_one = changes + 1; }

extern "C" void sim_flash_configure(const char *path) {
    // Starting from a fresh configuration puts the partition size, page size and erase value back
    // to their defaults.
    sim::BoardFlashConfig fresh;
    fresh.path = path;
    sim::board_flash_configure(fresh);
}

namespace sim {

void board_flash_configure(const BoardFlashConfig &fresh) {
    std::lock_guard<std::mutex> guard(config_lock);
    array.close();
    config = fresh;
    // The device is not ready again until the next flash_area_open opens the drive under the new
    // settings.
    nor_state.initialized = false;
}

NorFlash &board_flash() { return array; }

}  // namespace sim

extern "C" {

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    uint32_t at = 0;
    // Ranges outside the partition are turned away here, before the array sees them, so they are
    // neither counted nor recorded as violations.
    if (!to_array(dev, offset, len, &at)) return sim::NOR_EINVAL;
    return array.read(at, data, len);
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    uint32_t at = 0;
    if (!to_array(dev, offset, len, &at)) return sim::NOR_EINVAL;
    return end_at_power_cut(array.write(at, data, len));
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
    uint32_t at = 0;
    if (!to_array(dev, offset, size, &at)) return sim::NOR_EINVAL;
    return end_at_power_cut(array.erase(at, size));
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    if (dev != &nor_device || offset < 0 || (uint32_t)offset >= SIM_NOR_DEVICE_SIZE) return sim::NOR_EINVAL;
    // Page numbers cover the whole chip, not just the drive: with 4096-byte pages the partition
    // starts at page 0x620000 / 4096 = 1568. Page information is therefore available even where
    // reads fail.
    return flash_get_page_info_by_idx(dev, (uint32_t)offset / config.page_size, info);
}

int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    if (dev != &nor_device || page_index >= flash_get_page_count(dev)) return sim::NOR_EINVAL;
    info->start_offset = (off_t)(page_index * config.page_size);
    info->size = config.page_size;
    info->index = page_index;
    return 0;
}

size_t flash_get_page_count(const struct device *dev) {
    // With 4096-byte pages this is 0x4000000 / 4096 = 16384.
    return dev == &nor_device ? SIM_NOR_DEVICE_SIZE / config.page_size : 0;
}

size_t flash_get_write_block_size(const struct device *dev) {
    return flash_get_parameters(dev)->write_block_size;
}

const struct flash_parameters *flash_get_parameters(const struct device *) { return &parameters; }

int flash_area_open(uint8_t id, const struct flash_area **fa) {
    if (id != SIM_DRIVE_PARTITION_ID) return sim::NOR_ENOENT;
    // The opening's failure is not returned: the call still gives 0, and the firmware learns of it
    // from device_is_ready. Reads and writes on the closed array then fail with NOR_EINVAL.
    ensure_open();
    *fa = &drive_area;
    return 0;
}

void flash_area_close(const struct flash_area *) {}

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    if (!area_range_ok(fa, off, len)) return sim::NOR_EINVAL;
    // The area offset becomes a device offset, so the access goes through the same checks as a
    // direct driver call.
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    if (!area_range_ok(fa, off, len)) return sim::NOR_EINVAL;
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    if (!area_range_ok(fa, off, len)) return sim::NOR_EINVAL;
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }

uint8_t flash_area_erased_val(const struct flash_area *fa) { return flash_get_parameters(fa->fa_dev)->erase_value; }

}  // extern "C"
