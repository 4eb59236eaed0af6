/*
 * Holds one flag, false at start, that supervisor_set_vm_running() sets and vm_is_running()
 * reports.
 */
#include "supervisor/shared/instance.h"

static bool vm_running;

bool vm_is_running() {
    return vm_running;
}

void supervisor_set_vm_running(bool running) {
    vm_running = running;
}
