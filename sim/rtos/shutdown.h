// Leaving the simulator and restarting it.
#pragma once

// Registers a hook that runs when the simulator ends, newest first: on
// sim_exit and from fatal signal handlers, so it must be async-signal-safe
// (restoring the terminal, for example).
void sim_on_exit(void (*hook)());
void sim_run_exit_hooks();

// Ends the simulator: exit hooks, then the log is flushed and the process
// exits with `status` at once (no static destructors: other threads may
// still be running firmware code).
[[noreturn]] void sim_exit(int status);

// sys_reboot calls `handler`, which must not return (the host program
// re-executes itself).  Without one, sys_reboot logs and aborts.
void sim_set_reboot_handler(void (*handler)(int type));
