// The board's reset hooks around every run: this board keeps no port or
// board state that a run could leave behind.
#include "supervisor/shared/run_cycle_hooks.h"

void reset_port_early() {
}

void reset_port() {
}

void reset_board() {
}

void board_init() {
}
