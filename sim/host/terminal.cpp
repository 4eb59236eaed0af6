/*
 * Switches a terminal to raw mode and registers an exit hook that puts the saved settings back.
 * The settings pass to the next image as the hex bytes of struct termios, so both images must
 * share its layout.
 */
#include "sim/host/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sim/rtos/shutdown.h"

namespace {

// Stays -1 until settings are saved, which makes the hook do nothing.
int g_fd = -1;
struct termios g_saved;

// An exit hook: async-signal-safe.
void restore_terminal() {
    if (g_fd >= 0) tcsetattr(g_fd, TCSANOW, &g_saved);
}

bool decode(const char *hex, struct termios &out) {
    if (strlen(hex) != 2 * sizeof out) return false;
    auto *bytes = reinterpret_cast<unsigned char *>(&out);
    for (size_t i = 0; i < sizeof out; ++i) {
        unsigned value;
        if (sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
        bytes[i] = (unsigned char)value;
    }
    return true;
}

}  // namespace

bool terminal_enter_raw(int fd, const char *saved_hex) {
    struct termios current;
    if (tcgetattr(fd, &current) != 0) return false;
    // A failed decode may have overwritten part of g_saved, so the current settings then replace
    // all of it.
    if (saved_hex == nullptr || !decode(saved_hex, g_saved)) g_saved = current;
    g_fd = fd;
    sim_on_exit(restore_terminal);
    struct termios raw = current;
    cfmakeraw(&raw);
    // TCSANOW keeps what was typed before (and across a reboot).
    tcsetattr(fd, TCSANOW, &raw);
    return true;
}

std::string terminal_saved_hex() {
    std::string hex;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&g_saved);
    for (size_t i = 0; i < sizeof g_saved; ++i) {
        char two[3];
        snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}
