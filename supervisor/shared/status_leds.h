// The status LED: shows the colours the run cycle asks for.
//
// Colours are 0xRRGGBB.  The board's LED has one colour and is active low,
// so any colour that survives brightness scaling lights it.  Brightness
// changes take effect at the next colour change.
#pragma once

#include <stdint.h>

void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);

// Each channel scaled by brightness / 255 (rounded down).
uint32_t color_brightness(uint32_t color, uint8_t brightness);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
