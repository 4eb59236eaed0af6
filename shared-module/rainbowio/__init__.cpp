#include "shared-module/rainbowio/__init__.h"

#include <math.h>

int32_t colorwheel(float pos) {
    if (!isfinite(pos)) {
        pos = 0.0f;
    }
    pos -= 256.0f * floorf(pos / 256.0f);

    // Three segments, each fading one primary up and the one before it down.
    int shift_up;
    int shift_down;
    if (pos < 85.0f) {
        shift_up = 8;
        shift_down = 16;
    } else if (pos < 170.0f) {
        pos -= 85.0f;
        shift_up = 0;
        shift_down = 8;
    } else {
        pos -= 170.0f;
        shift_up = 16;
        shift_down = 0;
    }
    int32_t p = (int32_t)(pos * 3.0f);
    if (p > 255) {
        p = 255;
    }
    return (p << shift_up) | ((255 - p) << shift_down);
}
