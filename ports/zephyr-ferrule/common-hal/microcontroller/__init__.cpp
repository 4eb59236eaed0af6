#include <zephyr/kernel.h>

#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/safe_mode.h"

// Nesting depth and the key of the outermost irq_lock().  Both are touched
// only while interrupts are masked, so whoever holds the mask owns them.
static uint32_t nesting_count = 0;
static unsigned int saved_key = 0;

void common_hal_mcu_disable_interrupts() {
    // Mask first, then look at the count: another context may hold the mask
    // (and the count) until then.
    unsigned int key = irq_lock();
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        saved_key = key;
    } else {
        // Already masked: this inner lock changes nothing.
        irq_unlock(key);
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    unsigned int key = irq_lock();
    if (nesting_count == 0) {
        irq_unlock(key);
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    irq_unlock(key);
    nesting_count--;
    if (nesting_count == 0) {
        irq_unlock(saved_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

void common_hal_mcu_delay_us(uint32_t us) {
    k_busy_wait(us);
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    // This board has no UF2 or ROM bootloader to start into.
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}
