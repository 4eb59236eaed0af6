#include "boards/board.h"

// The FRDM-RW612 needs nothing set up at start-up; what reset_board puts
// back after a VM run belongs to the board's buses (buses.cpp).
void board_init() {}
