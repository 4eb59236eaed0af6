// Safe mode: the reason the board started without running user code.
//
// The values are fixed: a reason can be stored in the saved word across a
// warm reset (0xAD0000AF with the reason in bits 8..15).
#pragma once

#include <stdint.h>

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_FERRULE = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

inline constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;
inline constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FF;
// Stored while the board is inside the safe-mode window.
inline constexpr uint32_t SAFE_MODE_DATA_IN_WINDOW = 0xAD0011AF;
inline constexpr uint32_t SAFE_MODE_DELAY_DEFAULT_MS = 1000;

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t safe_mode);

// Stores the reason in the saved word so that the next start picks it up.
void safe_mode_on_next_reset(safe_mode_t reason);

// Restarts into safe mode; never returns.  A second fatal reason while
// already in a fatal safe mode is logged and the processor idles forever
// rather than looping through resets.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// The start-up window in which the boot button selects safe mode, with
// the yellow blink.  First takes a reason stored in the saved word by the
// previous run (and clears it).
safe_mode_t wait_for_safe_mode_reset();
// The window's length: FERRULE_SAFE_MODE_DELAY seconds (default 1.0) in
// milliseconds; a value outside 0 ... 2^32 seconds, or NaN, gives the
// default, and a count beyond the 32-bit range is held at its limit.
uint32_t safe_mode_delay_ms(float seconds);

// "You are in safe mode because:" with the reason's sentence and the note
// on how to leave; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
