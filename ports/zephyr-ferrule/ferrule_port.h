// Names of this board and its chip, as the banner and boot_out.txt show
// them.
#pragma once

#define FERRULE_BOARD_NAME "FRDM-RW612"
#define FERRULE_BOARD_ID "nxp_frdm_rw612"
#define FERRULE_CHIP_NAME "rw612"
