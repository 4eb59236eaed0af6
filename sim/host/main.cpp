// The simulated board: sets up the host side (options, log, console, pins),
// then runs the firmware's entry on the interpreter thread, with a fixed
// stack whose bounds the firmware's stack check reads, while this thread
// waits for the signals that end the simulator.
#include <zephyr/kernel.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ports/zephyr-ferrule/run_file.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "sim/devices/flash/board_flash.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/filesystem_flush.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"
#include "sim/devices/control/control.h"
#include "sim/devices/gpio/sim_gpio.h"
#include "sim/devices/uart/sim_uart.h"
#include "sim/devices/usb/usb_host_link.h"
#include "sim/host/console.h"
#include "sim/host/options.h"
#include "sim/rtos/kernel_core.h"
#include "sim/rtos/log.h"
#include "sim/rtos/shutdown.h"

#ifndef FERRULE_INTERPRETER_STACK_SIZE
#define FERRULE_INTERPRETER_STACK_SIZE (64 * 1024)
#endif

// The firmware's main(), renamed in the simulator build.
int zephyr_app_main(void);

#ifndef FERRULE_HAVE_FIRMWARE_ENTRY
// Until the firmware's entry is part of the tree, the board idles.
int zephyr_app_main(void) {
    printk("no firmware entry linked: the board idles\n");
    for (;;) k_sleep(K_FOREVER);
}
#endif

namespace {

constexpr const char *kRebootedVar = "FERRULE_REBOOTED";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char **g_argv;

// Reopens across reboots in append mode, so one file holds every boot.
FILE *open_host_log(const char *path, bool rebooted) {
    FILE *file = fopen(path, rebooted ? "ae" : "we");
    if (file == nullptr) {
        fprintf(stderr, "ferrule: cannot write %s\n", path);
        exit(2);
    }
    setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}

// The RTOS log never mixes into the console: when stderr is the console's
// own terminal, the log goes nowhere unless --log names a file.
FILE *open_default_log(const HostConfig &config) {
    struct stat in, err;
    bool shared = host_console_mode(config) == ConsoleMode::tty && isatty(STDERR_FILENO) &&
                  fstat(STDIN_FILENO, &in) == 0 && fstat(STDERR_FILENO, &err) == 0 && in.st_rdev == err.st_rdev;
    return shared ? fopen("/dev/null", "we") : nullptr;
}

[[noreturn]] void reexecute(int type) {
    (void)type;
    sim_log_flush();
    host_console_export();
    setenv(kRebootedVar, "1", 1);
    execv("/proc/self/exe", g_argv);
    printk("reboot failed: cannot execute the simulator again\n");
    sim_exit(1);
}

void on_fatal_signal(int signo) {
    sim_run_exit_hooks();
    raise(signo);  // the handler was reset: the default action follows
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kEndingSignals) sigaddset(&set, signo);
    return set;
}

void install_signal_handling() {
    sigset_t ending = ending_signals();
    // Blocked here, before any thread starts, so every thread inherits the
    // mask and only the main thread's sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction fatal = {};
    fatal.sa_handler = on_fatal_signal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signo : kFatalSignals) sigaction(signo, &fatal, nullptr);
}

// Whether a SIGINT becomes Ctrl-C for the running program (run mode only).
bool g_sigint_is_ctrl_c = false;

// SIGINT in run mode is Ctrl-C on the console: the program gets a
// KeyboardInterrupt at its next check point, as a key press would give it,
// while code is running.  A second SIGINT before the first was taken ends
// the simulator the ordinary way.
bool deliver_sigint_as_ctrl_c() {
    if (!g_sigint_is_ctrl_c || ql_interrupt_char.load(std::memory_order_relaxed) < 0) return false;
    common_hal_mcu_disable_interrupts();
    bool already = QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_VOID;
    if (!already) ql_sched_keyboard_interrupt();
    common_hal_mcu_enable_interrupts();
    return !already;
}

[[noreturn]] void wait_for_ending_signal() {
    sigset_t ending = ending_signals();
    int signo = 0;
    for (;;) {
        if (sigwait(&ending, &signo) != 0) continue;
        if (signo == SIGINT && deliver_sigint_as_ctrl_c()) continue;
        break;
    }
    sim_run_exit_hooks();
    sim_log_flush();
    signal(signo, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void *interpreter_main(void *) {
    int result = zephyr_app_main();
    // On the board the RTOS idles when main returns.
    printk("main returned %d\n", result);
    for (;;) k_sleep(K_FOREVER);
}

// `ferrule run FILE`: the program's text (or compiled module), its name (as on the board's drive,
// without the host's directories), and the pipe that carries the console's
// output to stdout.
struct RunMode {
    std::string name;
    std::string source;
    bool drive_given = false;  // --drive names the program's drive
    bool compiled = false; // source holds a .qlx file
    int output[2] = {-1, -1};
    pthread_t copier;
    std::atomic<bool> output_copied{false};
};
RunMode g_run;

constexpr uint32_t kScratchDriveBytes = 8 * 1024 * 1024;
// The fresh drive's file, removed when the simulator ends (from an exit
// hook, so a fixed buffer).
char g_scratch_drive[64];

void remove_scratch_drive() {
    if (g_scratch_drive[0] != '\0') unlink(g_scratch_drive);
}

// The board's console sends "\r\n"; the host's stdout gets "\n", so that
// the output compares with what the program would print on a computer.
void *copy_console_output(void *) {
    bool held_cr = false;
    char in[512], out[sizeof in + 1];
    ssize_t n;
    while ((n = read(g_run.output[0], in, sizeof in)) > 0) {
        size_t length = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (held_cr && in[i] != '\n') out[length++] = '\r';
            held_cr = in[i] == '\r';
            if (!held_cr) out[length++] = in[i];
        }
        for (size_t done = 0; done < length;) {
            ssize_t w = write(STDOUT_FILENO, out + done, length - done);
            if (w <= 0) return nullptr;
            done += (size_t)w;
        }
    }
    if (held_cr) (void)!write(STDOUT_FILENO, "\r", 1);
    g_run.output_copied.store(true);
    return nullptr;
}

// When the simulator ends in the middle of a program (a power cut of its
// drive, a fatal signal), what the program printed is still copied out:
// the pipe is closed and the copier gets up to a second to empty it.
void drain_run_output() {
    int fd = g_run.output[1];
    if (fd < 0) return;
    g_run.output[1] = -1;
    close(fd);
    for (int waited = 0; waited < 1000 && !g_run.output_copied.load(); ++waited) {
        struct timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
}

// Ends the run from the interpreter thread, once the program can print no
// more: console writes are synchronous, so everything sent is in the pipe.
[[noreturn]] void end_run(int status) {
    sim_uart_detach(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)));
    drain_run_output();
    pthread_join(g_run.copier, nullptr);
    sim_exit(status);
}

void *run_mode_main(void *) {
    int status = (g_run.compiled ? ferrule_run_compiled : ferrule_run_source)(g_run.name.c_str(), g_run.source.data(),
                                                                             g_run.source.size());
    end_run(status);
}

// A reset in run mode (storage.erase_filesystem(), microcontroller.reset(),
// a reset into safe mode) ends the run: starting the simulator again would
// run the program again, and a program that resets would never end.  What
// the firmware wrote to the drive before the reset stays, as on the board.
[[noreturn]] void end_run_at_reboot(int type) {
    // The console's threads may need "interrupts" to stop, and the reset may
    // come with them disabled.
    sim::irq_release_all();
    printk("sys_reboot(%d): the run ends\n", type);
    std::fputs("ferrule: the board reset, which ends the run\n", stderr);
    end_run(FERRULE_RUN_EXIT_RESET);
}

bool ends_with(const std::string &text, const char *suffix) {
    size_t length = strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Without --drive, each program gets a drive of its own that nothing else
// sees: a small one in a fresh temporary file, formatted by the firmware as
// a blank board's would be.
bool use_scratch_drive() {
    if (g_run.drive_given) return true;
    char *path = g_scratch_drive;
    strcpy(path, "/tmp/ferrule-run-XXXXXX");
    int fd = mkstemp(path);
    if (fd < 0) {
        g_scratch_drive[0] = '\0';
        perror("ferrule: cannot make a drive for the program");
        return false;
    }
    close(fd);
    unlink(path);  // the drive file is created afresh, erased
    sim::BoardFlashConfig drive;
    drive.path = path;
    drive.partition_size = kScratchDriveBytes;
    sim::board_flash_configure(drive);
    sim_on_exit(remove_scratch_drive);
    return true;
}

// `--with DIR`: DIR's files and directories are copied onto the program's
// drive before it starts, DIR standing for the drive's root, so imports
// and open() find them there.  What cannot be copied is reported in the
// RTOS log and left out.
std::string g_with_dir;

void copy_tree_to_drive(fat_volume_t *volume, const std::string &host_dir, const std::string &drive_dir) {
    DIR *dir = opendir(host_dir.c_str());
    if (dir == nullptr) {
        printk("--with: cannot read %s\n", host_dir.c_str());
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string host = host_dir + "/" + name;
        std::string target = drive_dir + "/" + name;
        struct stat info;
        if (stat(host.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            FRESULT made = f_mkdir(volume, target.c_str());
            if (made != FR_OK && made != FR_EXIST) {
                printk("--with: cannot make %s (%d)\n", target.c_str(), (int)made);
                continue;
            }
            copy_tree_to_drive(volume, host, target);
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        std::ifstream in(host, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fat_file_t file = {};
        uint32_t written = 0;
        FRESULT result = f_open(volume, &file, target.c_str(), FAT_WRITE | FAT_CREATE_ALWAYS);
        if (result == FR_OK) {
            result = f_write(&file, data.data(), (uint32_t)data.size(), &written);
            FRESULT closed = f_close(&file);
            if (result == FR_OK) result = closed;
        }
        if (result != FR_OK || written != data.size()) {
            printk("--with: cannot copy %s (%d)\n", target.c_str(), (int)result);
        }
    }
    closedir(dir);
}

void fill_drive_from_with_dir() {
    fs_user_mount_t *mount = filesystem_ferrule();
    if (mount != nullptr) copy_tree_to_drive(&mount->fatfs, g_with_dir, "");
    filesystem_flush();
}

// Reads FILE and wires the console to stdin and the output pipe.  False
// (after a message) when the file cannot be run.
bool prepare_run_mode(const char *path) {
    std::string host_path = path;
    g_run.compiled = ends_with(host_path, ".qlx");
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "ferrule: cannot read %s\n", path);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    g_run.source = text.str();
    g_run.name = host_path.substr(host_path.rfind('/') + 1);
    if (!use_scratch_drive()) return false;
    if (pipe2(g_run.output, O_CLOEXEC) != 0 ||
        pthread_create(&g_run.copier, nullptr, copy_console_output, nullptr) != 0) {
        perror("ferrule: cannot set up the console");
        return false;
    }
    sim_uart_attach(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)), STDIN_FILENO, g_run.output[1]);
    sim_on_exit(drain_run_output);
    return true;
}

void start_interpreter_thread(void *(*entry)(void *)) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t size = FERRULE_INTERPRETER_STACK_SIZE;
    // One guard page below the stack turns an overflow into a fault.
    auto *base = static_cast<char *>(
        mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (base == MAP_FAILED) {
        perror("ferrule: no memory for the interpreter's stack");
        exit(1);
    }
    mprotect(base, page, PROT_NONE);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, base + page, size);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, entry, nullptr) != 0) {
        fputs("ferrule: cannot start the interpreter thread\n", stderr);
        exit(1);
    }
    pthread_attr_destroy(&attr);
}

// `ferrule drive ARGS` runs the host tool installed beside the simulator.
[[noreturn]] void run_drive_tool(char **argv) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string tool = "ferrule-drive";
    if (length > 0) {
        std::string path(self, (size_t)length);
        tool = path.substr(0, path.rfind('/') + 1) + tool;
    }
    argv[0] = const_cast<char *>(tool.c_str());
    execv(tool.c_str(), argv);
    fprintf(stderr, "ferrule: cannot run %s\n", tool.c_str());
    exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "drive") == 0) run_drive_tool(argv + 1);
    g_argv = argv;
    // `ferrule run FILE [OPTIONS]`: the options follow the file.
    const char *run_path = nullptr;
    if (argc >= 2 && strcmp(argv[1], "run") == 0) {
        if (argc < 3) {
            fputs("ferrule: run needs a FILE\nTry 'ferrule --help'.\n", stderr);
            return 2;
        }
        run_path = argv[2];
        argc -= 2;
        argv += 2;
        int end = host_options_end(argc, argv);
        int first_arg = end < argc && strcmp(argv[end], "--") == 0 ? end + 1 : end;
        ferrule_run_argc = argc - first_arg;
        ferrule_run_argv = argv + first_arg;
        argc = end;
    }
    HostConfig config;
    if (!host_parse_options(argc, argv, config, stderr)) return 2;
    if (config.help) {
        host_print_usage(stdout);
        return 0;
    }
    bool rebooted = getenv(kRebootedVar) != nullptr;
    unsetenv(kRebootedVar);

    if (config.log_path != nullptr) {
        sim_log_redirect(open_host_log(config.log_path, rebooted));
    } else if (FILE *nowhere = open_default_log(config)) {
        sim_log_redirect(nowhere);
    }
    if (config.pin_log_path != nullptr && !sim_gpio_log_to_file(config.pin_log_path, rebooted)) {
        fprintf(stderr, "ferrule: cannot write %s\n", config.pin_log_path);
        return 2;
    }
    install_signal_handling();
    if (run_path != nullptr) {
        g_run.drive_given = config.drive_path != nullptr;
        if (!prepare_run_mode(run_path)) return 2;
        ferrule_run_report_heap = config.heap_report;
        if (config.with_dir != nullptr) {
            g_with_dir = config.with_dir;
            ferrule_run_fill_drive = fill_drive_from_with_dir;
        }
        supervisor_set_instance_sizes(config.pystack_size, config.heap_size);
        g_sigint_is_ctrl_c = true;
    } else if (!host_console_start(config)) {
        return 2;
    }
    if (!sim_usb_start() || !sim_control_start()) return 2;
    sim_set_reboot_handler(run_path != nullptr ? end_run_at_reboot : reexecute);
    start_interpreter_thread(run_path != nullptr ? run_mode_main : interpreter_main);
    wait_for_ending_signal();
}
