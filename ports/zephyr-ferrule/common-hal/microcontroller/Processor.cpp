/*
 * Answers the queries of the microcontroller module's processor object. Frequency comes from a
 * build-time constant, reset reason, temperature and voltage are fixed values, and the unique id
 * is read through the hwinfo driver.
 */
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>

#include <math.h>
#include <string.h>

#include "shared-bindings/microcontroller/Processor.h"

#ifndef CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 1000000
#endif

uint32_t common_hal_mcu_processor_get_frequency() {
    return CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC;
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() {
    return MCU_RESET_REASON_UNKNOWN;
}

float common_hal_mcu_processor_get_temperature() {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage() {
    return 3.3f;
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[]) {
    ssize_t got = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", (int)got);
        got = 0;
    }
    // After a failure `got` is 0, so the whole id is zeroed. With a defined length of 16, a driver
    // giving 8 bytes has bytes 8 to 15 cleared.
    if ((size_t)got < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", (int)got, (int)COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
        memset(raw_id + got, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - got);
    }
}
