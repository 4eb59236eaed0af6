// The port's reset hooks around every run: this port keeps no state that
// a run could leave behind.  The board's own hooks are in its folder.
#include "supervisor/shared/run_cycle_hooks.h"

void reset_port_early() {
}

void reset_port() {
}
