// The simulated chip's unique id (default: a fixed 16-byte value).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t SIM_HWINFO_MAX_ID = 32;

// Sets the id from hex digits (an even number, 2 to 64); false, leaving the
// id alone, when `hex` is not that.
bool sim_hwinfo_set_device_id_hex(const char *hex);
