#include "boards/board.h"

// The FRDM-RW612 needs nothing set up or put back around VM runs.
void board_init() {}
void reset_board() {}
