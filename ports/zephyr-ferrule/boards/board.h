// Hooks of the board: start-up, and clean-up after each VM run.
#pragma once

void board_init();
void reset_board();
