// The host computer's end of the board's USB mass-storage link: with
// --usb PATH the simulator listens on a Unix socket at PATH and serves the
// board's disk (usb_link_protocol.h) on its own USB thread, one client at a
// time, calling the disk callbacks as the RTOS mass-storage class would.
#pragma once

// The --usb option: where to listen.  Call before sim_usb_start.
void sim_usb_configure(const char *socket_path);
// Starts the USB thread if a socket was configured; false (with the reason
// on stderr) when it cannot listen.  The socket file is replaced if it
// exists and removed when the simulator ends.
bool sim_usb_start();
