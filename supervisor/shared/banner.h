// The firmware's one-line self-description, shown at start-up, in
// boot_out.txt and by the REPL.  FERRULE_VERSION and FERRULE_BUILD_DATE are
// build settings.
#pragma once

#include "ferrule_port.h"

#define FERRULE_BANNER \
    "Brambling Ferrule " FERRULE_VERSION " on " FERRULE_BUILD_DATE "; " FERRULE_BOARD_NAME " with " FERRULE_CHIP_NAME
