// The board's USB serial channels on the host: the console (cdc_acm_uart0)
// on this terminal, stdin/stdout or a pty; the data channel (cdc_acm_uart1)
// on a pty or absent.  A reboot keeps them: the next image takes over the
// same terminal settings and ptys.
#pragma once

#include "sim/host/options.h"

// The console mode asked for, with `automatic` resolved: tty when stdin is
// a terminal, else stdio.
ConsoleMode host_console_mode(const HostConfig &config);
// Attaches the channels.  New pty paths are printed to stdout, one line
// each ("console: PATH", "data: PATH"), before anything else, and to the
// RTOS log.  False (after a message on stderr) if the console cannot be set
// up as asked.
bool host_console_start(const HostConfig &config);
// Hands the channels to the next image (environment, inherited fds).
void host_console_export();
