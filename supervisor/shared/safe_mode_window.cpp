// The safe-mode window at start-up and the safe-mode message.
#include "py/print.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

// Where the crash messages send the user; a build setting.
#ifndef FERRULE_ISSUE_TRACKER
#define FERRULE_ISSUE_TRACKER "https://example.invalid/brambling/ferrule/issues"
#endif

static constexpr uint32_t WINDOW_COLOR = 0x303000;
static constexpr uint32_t WINDOW_BLINK_PERIOD_MS = 250;

// A valid stored reason is recorded and returned at once, with no window; otherwise the LED blinks
// until the button is pressed or the time runs out.
safe_mode_t wait_for_safe_mode_reset() {
    uint32_t saved = port_get_saved_word();
    safe_mode_t stored = (safe_mode_t)((saved >> 8) & 0xFF);
    // The mask leaves out bits 8..23, so the guard matches whatever the reason.
    // SAFE_MODE_DATA_IN_WINDOW passes too: its reason byte is 0x11, or 17, so a reset during the
    // window makes the next start come up in SAFE_MODE_USER.
    if ((saved & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && stored != SAFE_MODE_NONE) {
        // Clears bits 8..23 and keeps the guard: 0xAD0004AF becomes 0xAD0000AF, whose reason of 0
        // lets the next start go on to the window.
        port_set_saved_word(saved & ~0x00FFFF00u);
        set_safe_mode(stored);
        return stored;
    }
    set_safe_mode(SAFE_MODE_NONE);
    // This board cannot tell why it reset, so the window always runs.
    port_set_saved_word(SAFE_MODE_DATA_IN_WINDOW);
    status_led_init();
    float seconds = 1.0f;
    // The result can be ignored: a missing or malformed setting leaves `seconds` at 1.0.
    settings_get_float("FERRULE_SAFE_MODE_DELAY", &seconds);
    uint64_t window = safe_mode_delay_ms(seconds);
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= window) {
            break;
        }
        new_status_color(elapsed % WINDOW_BLINK_PERIOD_MS < WINDOW_BLINK_PERIOD_MS / 2 ? WINDOW_COLOR : 0);
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        // Wake for the next LED change or the end of the window.
        uint64_t next = (elapsed / (WINDOW_BLINK_PERIOD_MS / 2) + 1) * (WINDOW_BLINK_PERIOD_MS / 2);
        // With elapsed at 130 the next change is at 250, a wait of 120; a window of 200 cuts that
        // to 70. As elapsed is below both, the wait is at least 1.
        if (next > window) {
            next = window;
        }
        port_interrupt_after_ticks((uint32_t)(next - elapsed));
        port_idle_until_interrupt();
    }
    new_status_color(0);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    // The window passed without a reset or a press, so the earlier word goes back; the in-window
    // value would turn a later reset into SAFE_MODE_USER.
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

// Sentences of the crash group, by reason minus SAFE_MODE_FLASH_WRITE_FAIL;
// null entries use the generic one.
static ql_rom_error_text_t crash_sentence(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL: return QL_ERROR_TEXT("Failed to write internal flash.");
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM: return QL_ERROR_TEXT("Heap allocation when VM not running.");
        case SAFE_MODE_HARD_FAULT: return QL_ERROR_TEXT("Fault detected by hardware.");
        case SAFE_MODE_INTERRUPT_ERROR: return QL_ERROR_TEXT("Interrupt error.");
        case SAFE_MODE_NLR_JUMP_FAIL: return QL_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
        case SAFE_MODE_NO_HEAP: return QL_ERROR_TEXT("Unable to allocate the heap.");
        case SAFE_MODE_SDK_FATAL_ERROR: return QL_ERROR_TEXT("Third-party firmware fatal error.");
        // SAFE_MODE_MANUAL and SAFE_MODE_SAFEMODE_PY_ERROR end up here, as neither switch names
        // them.
        default: return QL_ERROR_TEXT("Unknown reason.");
    }
}

// A null result is a signal: print_safe_mode_message then treats the reason as a crash and asks
// crash_sentence for the text. A new reason with no case here is thus reported as a hard crash.
static ql_rom_error_text_t reason_sentence(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return QL_ERROR_TEXT("The power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_FERRULE: return QL_ERROR_TEXT("FERRULE drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC: return QL_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_STACK_OVERFLOW: return QL_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return QL_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS: return QL_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return QL_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER: return QL_ERROR_TEXT("You pressed the BOOT button at start up.");
        case SAFE_MODE_WATCHDOG: return QL_ERROR_TEXT("Internal watchdog timer expired.");
        default: return nullptr;
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("\nYou are in safe mode because:\n"));
    ql_rom_error_text_t sentence = reason_sentence(reason);
    if (sentence != nullptr) {
        // The sentence itself is the format and no arguments follow, so its text must not contain
        // a conversion such as %s.
        ql_cprintf(&ql_plat_print, sentence);
    } else {
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("Ferrule core code crashed hard. Whoops!\n"));
        ql_cprintf(&ql_plat_print, crash_sentence(reason));
        ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("\nPlease file an issue with your program at "));
        ql_print_str(&ql_plat_print, FERRULE_ISSUE_TRACKER);
        ql_print_str(&ql_plat_print, ".");
    }
    ql_cprintf(&ql_plat_print, QL_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
