/*
 * Keeps the current safe mode in a static variable and carries a reason across a reset in the
 * port's saved word. A fatal error stores its reason and resets; the next start decodes the word
 * and records the reason with set_safe_mode.
 */
#include "supervisor/shared/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "supervisor/port.h"

static safe_mode_t current_safe_mode = SAFE_MODE_NONE;

safe_mode_t get_safe_mode() {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    current_safe_mode = safe_mode;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    // The reason lands between the guard's two marker bytes: SAFE_MODE_HARD_FAULT (4) gives
    // 0xAD0004AF.
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    // Values above SAFE_MODE_BROWNOUT count as fatal here, so a brownout on either side still
    // resets.
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", int(reason));
        printk("Current safe mode: %d\n", int(current_safe_mode));
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

uint32_t safe_mode_delay_ms(float seconds) {
    // Written so that NaN fails the test too.
    if (!(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return SAFE_MODE_DELAY_DEFAULT_MS;
    }
    float ms = seconds * 1000.0f;
    // A float that is not below 2^32 does not convert to uint32_t.
    if (ms >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return (uint32_t)ms;
}
