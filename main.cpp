// The firmware's entry point and its endless run cycle.
//
// Start-up decides on safe mode, mounts the drive, runs boot.py once and
// starts the workflows; then every pass of the loop runs the program in a
// fresh interpreter instance, waits (blinking the status LED) for a key, a
// file change or a reload, and may enter the REPL in another instance.  Every
// instance is made by start_ql and torn down by cleanup_after_vm, so nothing
// on the collected heap survives a run.  What does survive: the next-code
// choice and the saved traceback (port heap), the REPL kind, the safe mode,
// the run reason, the auto-reload state, the drive and the workflows.
#include <stdio.h>
#include <string.h>

#include <zephyr/drivers/hwinfo.h>

#include "ferrule_port.h"
#include "lib/fat/fat.h"
#include "py/builtin.h"
#include "extmod/vfs.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/os/__init__.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/pending.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/banner.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/run_cycle_hooks.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/saved_traceback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb_disk.h"

namespace {

constexpr char LINE_CLEAR[] = "\x1b[2K\x1b[0G";
constexpr char CHAR_CTRL_D_BYTE = 0x04;

const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_filenames[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                  "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_filenames[] = {"repl.py"};

template <size_t N>
constexpr size_t count_of(const char *const (&)[N]) {
    return N;
}

// Status colours.
constexpr uint32_t COLOR_SAFE_MODE = 0x303000;
constexpr uint32_t COLOR_DONE = 0x003000;
constexpr uint32_t COLOR_EXCEPTION = 0x300000;
constexpr uint32_t COLOR_REPL = 0x303030;

// The wait loop's LED rhythm: each blink is 100 ms lit in a 400 ms slot,
// then the LED stays dark for 5 s before the blinks repeat.
constexpr uint32_t BLINK_SLOT_MS = 400;
constexpr uint32_t BLINK_ON_MS = 100;
constexpr uint32_t BLINK_PAUSE_MS = 5000;

constexpr char BOOT_OUT_PATH[] = "/boot_out.txt";
constexpr uint32_t BOOT_OUT_WRITE_DELAY_MS = 1000;
constexpr size_t UID_LENGTH = 32;

boot_output_t boot_output_storage;

void print(const char *text) {
    ql_print_str(&ql_plat_print, text);
}

void led_flash(uint32_t color) {
    status_led_init();
    new_status_color(color);
    status_led_deinit();
}

// What the import machinery's stat says about a name: only regular files
// count as programs.
bool is_regular_file(const char *name) {
    return ql_vfs_import_stat(name) == QL_IMPORT_STAT_FILE;
}

// A directory that cannot be entered leaves the run in "/"; the file is
// then looked for there.
void change_directory(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
    } else {
        ql_pending_clear();
    }
}

bool ended_by_exception(int rc) {
    return rc == PYEXEC_EXIT_EXCEPTION || rc == PYEXEC_EXIT_INTERRUPTED;
}

// Runs the first of the names that is a file; false when none is.
bool maybe_run_list(const char *const *filenames, size_t n) {
    _exec_result.return_code = 0;
    _exec_result.exception = QL_OBJ_VOID;
    _exec_result.exception_line = 0;
    const char *found = nullptr;
    for (size_t i = 0; i < n && found == nullptr; i++) {
        if (is_regular_file(filenames[i])) {
            found = filenames[i];
        }
    }
    if (found == nullptr) {
        _current_executing_filename = nullptr;
        return false;
    }
    _current_executing_filename = found;
    serial_write(LINE_CLEAR);
    ql_printf(&ql_plat_print, "%s output:\n", found);
    supervisor_status_bar_update();
    pyexec_file(found, &_exec_result);
    _exec_exception_type_name = _exec_result.exception != QL_OBJ_VOID
                                    ? qstr_str(ql_obj_get_type(_exec_result.exception)->name)
                                    : nullptr;
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// Keeps the traceback text of what ended the run.  Printing runs Python
// code (an exception's __str__), which may raise: the text is then not kept.
void save_traceback(ql_obj_t exception) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        saved_traceback_store(exception);
        nlr_pop();
    } else {
        ql_pending_clear();
        saved_traceback_clear();
    }
}

// Releases everything the run made.  QL_OBJ_SIGNAL leaves the saved
// traceback alone (the REPL), null clears it.
void cleanup_after_vm(ql_obj_t exception) {
    ql_hal_set_interrupt_char(-1);
    reset_port_early();
    if (exception != QL_OBJ_SIGNAL) {
        saved_traceback_clear();
        if (exception != QL_OBJ_VOID && exception != QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
            save_traceback(exception);
        }
    }
    if (reset_displays) {
        reset_displays();
    }
    if (bleio_user_reset) {
        bleio_user_reset();
    }
    if (socketpool_user_reset) {
        socketpool_user_reset();
    }
    if (wifi_user_reset) {
        wifi_user_reset();
    }
    reset_port();
    reset_board();
    filesystem_flush();
    stop_ql();
    reset_all_pins();
    if (supervisor_workflow_reset) {
        supervisor_workflow_reset();
    }
}

void ble_reset() {
    if (bleio_reset) {
        bleio_reset();
    }
}

// The captured boot output goes to /boot_out.txt unless the file holds
// exactly that already, so an unchanged boot.py writes no flash.  Best
// effort: write errors are ignored.
void write_boot_output(const boot_output_t *captured) {
    fs_user_mount_t *drive = filesystem_ferrule();
    if (drive == nullptr) {
        return;
    }
    size_t len = captured->len;
    fat_file_t file;
    bool same = false;
    if (f_open(&drive->fatfs, &file, BOOT_OUT_PATH, FAT_READ) == FR_OK) {
        char existing[sizeof captured->buf + 1];
        uint32_t done = 0;
        same = f_read(&file, existing, (uint32_t)len + 1, &done) == FR_OK && done == len &&
               memcmp(existing, captured->buf, len) == 0;
        f_close(&file);
    }
    if (same) {
        return;
    }
    ql_hal_delay_ms(BOOT_OUT_WRITE_DELAY_MS);
    if (f_open(&drive->fatfs, &file, BOOT_OUT_PATH, FAT_WRITE | FAT_CREATE_ALWAYS) == FR_OK) {
        uint32_t done = 0;
        f_write(&file, captured->buf, (uint32_t)len, &done);
        f_close(&file);
    }
    filesystem_flush();
}

void print_uid() {
    uint8_t uid[UID_LENGTH] = {};
    hwinfo_get_device_id(uid, sizeof uid);
    print("UID:");
    for (uint8_t byte : uid) {
        ql_printf(&ql_plat_print, "%02X", byte);
    }
    print("\n");
}

void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    start_ql(safe_mode);
    bool may_run = filesystem_present() && safe_mode == SAFE_MODE_NONE &&
                   QL_STATE_VM(vfs_mount_table) != nullptr;
    usb_cdc_set_defaults();
    if (may_run) {
        supervisor_status_bar_suspend();
        boot_output_storage.len = 0;
        boot_output = &boot_output_storage;
        fs_user_mount_t *drive = filesystem_ferrule();
        filesystem_set_ignore_write_protection(drive, true);
        ql_printf(&ql_plat_print, "%s\nBoard ID:%s\n", FERRULE_BANNER, FERRULE_BOARD_ID);
        print_uid();
        port_boot_info();
        maybe_run_list(boot_py_filenames, count_of(boot_py_filenames));
        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_output(&boot_output_storage);
        filesystem_set_ignore_write_protection(drive, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = QL_OBJ_VOID;
    _exec_exception_type_name = nullptr;
}

void print_wait_prompt(safe_mode_t safe_mode) {
    serial_write(LINE_CLEAR);
    if (autoreload_is_enabled()) {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT(
            "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
    } else {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Running in safe mode! Not running saved code.\n"));
    }
    print_safe_mode_message(safe_mode);
    ql_hal_stdout_tx_str("\r\n");
    ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
}

// After a run: blinks the outcome and waits.  True runs the program again
// (an auto-reload became ready, or Ctrl-D); false enters the REPL (any
// other key, which is consumed).
bool wait_after_run(safe_mode_t safe_mode, uint32_t color, uint32_t blinks, uint8_t *stickiness) {
    uint32_t blink_time = BLINK_SLOT_MS * blinks;
    uint32_t cycle = blink_time + BLINK_PAUSE_MS;
    uint32_t epaper = 1;
    bool printed = false;
    bool led_on = false;
    bool result = false;
    uint32_t last_change = supervisor_ticks_ms32();
    status_led_init();
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            *stickiness |= NEXT_CODE_STICKY_ON_RELOAD;
            autoreload_reset();
            result = true;
            break;
        }
        bool connected = serial_connected();
        if (connected && serial_bytes_available() > 0 && !autoreload_pending()) {
            if (serial_read() == CHAR_CTRL_D_BYTE) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                result = true;
            }
            break;
        }
        if (!connected) {
            printed = false;
        } else if (!printed && !autoreload_pending()) {
            print_wait_prompt(safe_mode);
            printed = true;
        }
        if (epaper != 0 && !autoreload_pending()) {
            epaper = maybe_refresh_epaperdisplay ? maybe_refresh_epaperdisplay() : 0;
        }
        uint32_t now = supervisor_ticks_ms32();
        uint32_t d = now - last_change;
        uint32_t sleep_ms;
        if (d < blink_time) {
            uint32_t in_slot = d % BLINK_SLOT_MS;
            bool lit = in_slot < BLINK_ON_MS;
            if (lit != led_on) {
                new_status_color(lit ? color : 0);
                led_on = lit;
            }
            sleep_ms = (lit ? BLINK_ON_MS : BLINK_SLOT_MS) - in_slot;
        } else {
            if (d > cycle) {
                last_change = now;
                continue;
            }
            if (led_on) {
                new_status_color(0);
                led_on = false;
            }
            sleep_ms = last_change + cycle - now;
        }
        if (epaper != 0 && sleep_ms > epaper) {
            sleep_ms = epaper;
        }
        if (sleep_ms > 0) {
            port_interrupt_after_ticks(sleep_ms);
            port_idle_until_interrupt();
        }
    }
    if (led_on) {
        new_status_color(0);
    }
    status_led_deinit();
    return result;
}

// One program run and the wait after it.  True: run again at once; false:
// enter the REPL.
bool run_code_py(safe_mode_t safe_mode) {
    bool skip_wait = false;
    bool skip_repl = false;
    uint8_t stickiness = NEXT_CODE_NEWLY_SET;
    int rc = 0;
    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
    }
    // In safe mode nothing runs; with an auto-reload pending the wait below
    // sees it become ready.
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        start_ql(SAFE_MODE_NONE);
        uint8_t options = 0;
        bool found = false;
        if (next_code_configuration != nullptr) {
            next_code_configuration->options &= (uint8_t)~NEXT_CODE_NEWLY_SET;
            options = next_code_configuration->options;
            const char *filename = next_code_configuration->filename;
            if (filename[0] != '\0') {
                if (next_code_configuration->working_directory != nullptr) {
                    change_directory(next_code_configuration->working_directory);
                }
                const char *list[] = {filename};
                found = maybe_run_list(list, 1);
                if (!found) {
                    ql_printf(&ql_plat_print, "%s", filename);
                    ql_cprintf(&ql_plat_print, QL_ERROR_TEXT(" not found.\n"));
                }
            }
        }
        if (!found) {
            found = maybe_run_list(supported_filenames, count_of(supported_filenames));
        }
        if (!found && maybe_run_list(double_extension_filenames, count_of(double_extension_filenames))) {
            ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("WARNING: Your code filename has two extensions\n"));
        }
        rc = _exec_result.return_code;
        if ((rc & PYEXEC_RELOAD_FLAG) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
        } else {
            ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("\nCode done running.\n"));
        }
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = QL_OBJ_VOID;
        _exec_exception_type_name = nullptr;

        bool skip;
        if (rc & PYEXEC_RELOAD_FLAG) {
            stickiness |= NEXT_CODE_STICKY_ON_RELOAD;
            // An auto-reload waits below for the writes to settle.
            skip = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (rc != 0) {
            stickiness |= NEXT_CODE_STICKY_ON_ERROR;
            skip = (options & NEXT_CODE_RELOAD_ON_ERROR) != 0;
        } else {
            stickiness |= NEXT_CODE_STICKY_ON_SUCCESS;
            skip = (options & NEXT_CODE_RELOAD_ON_SUCCESS) != 0;
        }
        if (rc & PYEXEC_FORCED_EXIT_FLAG) {
            skip_wait = true; // straight to the REPL
            skip_repl = false;
        } else {
            skip_wait = skip_repl = skip;
        }
    }

    uint32_t color = COLOR_DONE;
    uint32_t blinks = 1;
    if (ended_by_exception(rc)) {
        color = COLOR_EXCEPTION;
        blinks = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = COLOR_SAFE_MODE;
        blinks = 3;
    }
    bool again = false;
    if (!skip_wait) {
        again = wait_after_run(safe_mode, color, blinks, &stickiness);
    }
    ble_reset();
    if (next_code_configuration != nullptr && (next_code_configuration->options & stickiness) == 0) {
        next_code_clear();
    }
    return skip_repl || again;
}

int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ql(safe_mode);
    autoreload_suspend(SUSPEND_FOR_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_filenames, count_of(repl_filenames));
    }
    led_flash(COLOR_REPL);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    cleanup_after_vm(QL_OBJ_SIGNAL);
    ble_reset();
    led_flash(0);
    autoreload_resume(SUSPEND_FOR_REPL);
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

void supervisor_workflow_start() {
    // Starting USB: the mass-storage unit serves the drive, the CDC
    // channels that boot.py left enabled come up.
    usb_disk_init();
    usb_cdc_init();
    usb_cdc_module_set_channels(usb_cdc_serial_get_console(), usb_cdc_serial_get_data());
    serial_init();
    ble_reset();
    if (supervisor_web_workflow_start) {
        supervisor_web_workflow_start();
    }
}

} // namespace

int ferrule_main() {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    serial_early_init();
    serial_write(LINE_CLEAR);
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_FERRULE);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    if (supervisor_bluetooth_init) {
        supervisor_bluetooth_init();
    }
    reset_port();
    reset_board();
    board_init();
    if (common_hal_displayio_auto_primary_display) {
        common_hal_displayio_auto_primary_display();
    }
    serial_write(LINE_CLEAR);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // The USB host writes the drive; Python sees it read-only.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT_FLAG;
    bool first_run = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT_FLAG | PYEXEC_RELOAD_FLAG)) {
            if (!first_run) {
                print("soft reboot\n");
            }
            first_run = false;
            if (pyexec_mode_kind != PYEXEC_MODE_RAW_REPL && run_code_py(get_safe_mode())) {
                continue;
            }
        }
        exit_code = run_repl(get_safe_mode());
    }
}
