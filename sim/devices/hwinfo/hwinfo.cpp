/*
 * Keeps a unique id in memory that the driver call copies out and the simulator can replace from
 * hex text.
 */
#include <zephyr/drivers/hwinfo.h>

#include <cstring>

#include "sim/devices/hwinfo/sim_hwinfo.h"

namespace {

uint8_t g_id[SIM_HWINFO_MAX_ID] = {0x46, 0x45, 0x52, 0x52, 0x55, 0x4c, 0x45, 0x00,
                                   0x52, 0x57, 0x36, 0x31, 0x32, 0x00, 0x00, 0x01};
size_t g_id_length = 16;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool sim_hwinfo_set_device_id_hex(const char *hex) {
    size_t digits = strlen(hex);
    if (digits == 0 || digits % 2 != 0 || digits / 2 > SIM_HWINFO_MAX_ID) return false;
    // Decoded here first, so a bad digit halfway, as in "12g4", returns with the current id and
    // length untouched.
    uint8_t id[SIM_HWINFO_MAX_ID];
    for (size_t i = 0; i < digits / 2; ++i) {
        int high = hex_digit(hex[2 * i]);
        int low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        id[i] = (uint8_t)(high << 4 | low);
    }
    memcpy(g_id, id, digits / 2);
    g_id_length = digits / 2;
    return true;
}

// Copies the shorter of the buffer and the id: a length of 8 against the default 16 bytes copies
// and returns 8.
extern "C" ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    size_t n = length < g_id_length ? length : g_id_length;
    memcpy(buffer, g_id, n);
    return (ssize_t)n;
}
