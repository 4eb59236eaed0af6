// The terminal that started the simulator, in raw mode while it runs.
#pragma once

#include <string>

// Saves the terminal's settings on `fd` (or takes `saved_hex`, the settings
// an earlier image of the simulator saved before it re-executed), puts the
// terminal in raw mode and arranges for the saved settings to come back on
// every exit path.  False if `fd` is not a terminal.
bool terminal_enter_raw(int fd, const char *saved_hex);
// The original settings in hex, for the next image after a reboot.
std::string terminal_saved_hex();
