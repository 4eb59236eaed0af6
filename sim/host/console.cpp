/*
 * Connects the board's console channel, and optionally its data channel, to the host through stdin
 * and stdout or through ptys. Starting resolves the console mode, prepares the terminal or pty and
 * only then attaches the channel. Exporting puts the pty descriptors and saved terminal settings
 * into environment variables, which the next start takes over in place of setting up afresh.
 */
#include "sim/host/console.h"

#include <zephyr/device.h>
#include <zephyr/sys/printk.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/devices/uart/sim_uart.h"
#include "sim/host/terminal.h"

namespace {

constexpr const char *kTermiosVar = "FERRULE_TERMIOS";

struct PtyChannel {
    const char *label;     // "console" or "data"
    const char *variable;  // carries "MASTER SLAVE" across a reboot
    // Stays -1 until a pty is opened or taken over, which is how export_pty knows there is nothing
    // to hand on.
    int master = -1;
    int slave = -1;  // held open so the pty stays raw and never hangs up
};

PtyChannel g_console_pty{"console", "FERRULE_CONSOLE_PTY"};
PtyChannel g_data_pty{"data", "FERRULE_DATA_PTY"};
bool g_console_is_tty = false;

bool take_over_pty(PtyChannel &pty) {
    const char *inherited = getenv(pty.variable);
    // Both numbers must parse; otherwise open_pty creates a new pair and overwrites whatever was
    // stored here.
    bool taken = inherited != nullptr && sscanf(inherited, "%d %d", &pty.master, &pty.slave) == 2;
    // Removed only after parsing, since `inherited` points into the environment.
    unsetenv(pty.variable);
    return taken;
}

bool open_pty(PtyChannel &pty) {
    // An inherited pty skips the raw setup and the announcement, so its path is not printed again.
    if (take_over_pty(pty)) return true;
    char path[256];
    if (openpty(&pty.master, &pty.slave, path, nullptr, nullptr) != 0) {
        perror("ferrule: cannot open a pty");
        return false;
    }
    struct termios raw;
    tcgetattr(pty.slave, &raw);
    // Raw mode stops the pty from echoing, translating line ends or turning control characters
    // into signals, so bytes pass unchanged.
    cfmakeraw(&raw);
    tcsetattr(pty.slave, TCSANOW, &raw);
    // Close-on-exec keeps other programs from inheriting the pair; export_pty lifts it when they
    // must survive.
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    printk("%s on %s\n", pty.label, path);
    printf("%s: %s\n", pty.label, path);
    fflush(stdout);
    return true;
}

void export_pty(const PtyChannel &pty) {
    if (pty.master < 0) return;
    // Clearing the flags lets both descriptors stay open under the same numbers across an exec, so
    // a master 5 and slave 6 are passed on as "5 6".
    fcntl(pty.master, F_SETFD, 0);
    fcntl(pty.slave, F_SETFD, 0);
    setenv(pty.variable, (std::to_string(pty.master) + " " + std::to_string(pty.slave)).c_str(), 1);
}

}  // namespace

ConsoleMode host_console_mode(const HostConfig &config) {
    if (config.console != ConsoleMode::automatic) return config.console;
    return isatty(STDIN_FILENO) ? ConsoleMode::tty : ConsoleMode::stdio;
}

bool host_console_start(const HostConfig &config) {
    const device *console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
    switch (host_console_mode(config)) {
    case ConsoleMode::tty: {
        bool raw = terminal_enter_raw(STDIN_FILENO, getenv(kTermiosVar));
        unsetenv(kTermiosVar);
        if (!raw) {
            fputs("ferrule: --console tty needs a terminal on stdin\n", stderr);
            return false;
        }
        g_console_is_tty = true;
        sim_uart_attach(console, STDIN_FILENO, STDOUT_FILENO, {.escape_exits = true});
        break;
    }
    case ConsoleMode::stdio:
        sim_uart_attach(console, STDIN_FILENO, STDOUT_FILENO, {.eof_exits = true});
        break;
    case ConsoleMode::pty:
    // host_console_mode has already turned automatic into tty or stdio, so this label only
    // completes the switch.
    case ConsoleMode::automatic:
        if (!open_pty(g_console_pty)) return false;
        sim_uart_attach(console, g_console_pty.master, g_console_pty.master);
        break;
    }
    if (config.data_pty) {
        if (!open_pty(g_data_pty)) return false;
        sim_uart_attach(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)), g_data_pty.master, g_data_pty.master);
    }
    return true;
}

void host_console_export() {
    // Only tty mode changed the user's terminal, so only then are there saved settings to pass on.
    if (g_console_is_tty) setenv(kTermiosVar, terminal_saved_hex().c_str(), 1);
    export_pty(g_console_pty);
    export_pty(g_data_pty);
}
