// The supervisor's hooks on the RTOS: thread set-up, stack bounds, the saved
// word and reset.  The time base is in port_tick.cpp.
#include "supervisor/port.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

inline constexpr int INTERPRETER_THREAD_PRIORITY = 14;

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), INTERPRETER_THREAD_PRIORITY);
    return SAFE_MODE_NONE;
}

uint32_t *port_stack_get_limit() {
    return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start);
}

uint32_t *port_stack_get_top() {
    const k_thread *thread = k_current_get();
    return reinterpret_cast<uint32_t *>(thread->stack_info.start + thread->stack_info.size);
}

uint32_t port_get_saved_word() {
    return 0;
}

void port_set_saved_word(uint32_t) {
}

bool port_boot_button_pressed() {
    return false;
}

void port_boot_info() {
}

void reset_cpu() {
    sys_reboot(SYS_REBOOT_WARM);
}
