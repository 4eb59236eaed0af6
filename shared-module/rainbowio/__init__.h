// A 256-step colour wheel: red at 0, green at 85, blue at 170, back to red
// at 256.
#pragma once

#include <stdint.h>

// The colour at pos as 0xRRGGBB.  The wheel repeats every 256 steps in both
// directions; a position that is not finite gives the colour at 0.
int32_t colorwheel(float pos);
