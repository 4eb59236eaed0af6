/*
 * Keeps a fixed table of exit hooks and an optional reboot handler, held so that a signal handler
 * can run the hooks without taking a lock.
 */
#include "sim/rtos/shutdown.h"

#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "sim/rtos/log.h"

namespace {

constexpr int kMaxExitHooks = 8;
void (*g_exit_hooks[kMaxExitHooks])();
std::atomic<int> g_exit_hook_count;
std::atomic<void (*)(int)> g_reboot_handler;

}  // namespace

void sim_on_exit(void (*hook)()) {
    int slot = g_exit_hook_count.load();
    if (slot >= kMaxExitHooks) abort();
    // Stored before the count grows, so a signal arriving in between does not call an empty slot.
    g_exit_hooks[slot] = hook;
    g_exit_hook_count.store(slot + 1);
}

void sim_run_exit_hooks() {
    for (int i = g_exit_hook_count.load(); i-- > 0;) g_exit_hooks[i]();
}

void sim_exit(int status) {
    sim_run_exit_hooks();
    sim_log_flush();
    _exit(status);
}

void sim_set_reboot_handler(void (*handler)(int type)) { g_reboot_handler.store(handler); }

extern "C" void sys_reboot(int type) {
    void (*handler)(int) = g_reboot_handler.load();
    if (handler != nullptr) handler(type);
    // Reached when no handler is set, or when one returns.
    printk("sys_reboot(%d): no host program to restart\n", type);
    sim_log_flush();
    abort();
}
