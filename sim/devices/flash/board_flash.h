// The board's external NOR flash (64 MB) behind the RTOS flash driver and
// flash-map APIs.  Only its drive partition (id 3, label "ferrule") is
// stored, in a drive file; the rest of the chip holds the firmware image on
// the board and is not modelled (accesses there fail with -EINVAL).
//
// The drive file is opened when the firmware first opens a flash area; if it
// cannot be opened the device is reported not ready.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/flash/nor_flash.h"

inline constexpr uint32_t SIM_NOR_DEVICE_SIZE = 0x4000000;
inline constexpr uint32_t SIM_DRIVE_PARTITION_ID = 3;
inline constexpr uint32_t SIM_DRIVE_PARTITION_OFFSET = 0x620000;
inline constexpr uint32_t SIM_DRIVE_PARTITION_SIZE = 0x39E0000;
inline constexpr const char *SIM_DRIVE_DEFAULT_PATH = "ferrule-drive.img";

// The host program's --drive PATH: where the drive file lives.  Call before
// the firmware starts.
extern "C" void sim_flash_configure(const char *path);
// The host program's --power-cut-after N: the board loses power during the
// N+1th write or erase of its drive (which is applied only in part) and the
// simulator ends there, as the board would.
extern "C" void sim_flash_power_cut_after(uint32_t changes);

namespace sim {

struct BoardFlashConfig {
    std::string path = SIM_DRIVE_DEFAULT_PATH;
    uint32_t partition_size = SIM_DRIVE_PARTITION_SIZE;  // tests use small drives
    uint32_t page_size = 4096;
    uint8_t erase_value = 0xFF;
};

// Replaces the configuration; the drive file is (re)opened at the next
// flash_area_open.  Closes a drive already open.
void board_flash_configure(const BoardFlashConfig &config);
// The array behind the partition, for fault injection and checks in tests.
NorFlash &board_flash();

}  // namespace sim
