// TEMPORARY: stand-ins for the interfaces of areas that have not landed on
// this branch yet (the message store, the console and background work).
// Each block switches to the real header as soon as it exists; delete this
// file once all have.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// ---- messages -----------------------------------------------------------------------
#if __has_include("supervisor/shared/translate/translate.h")
#include "supervisor/shared/translate/translate.h"
#else
// Plain texts until the message store lands: a handle is the text itself.
typedef const char *ql_rom_error_text_t;
#define QL_ERROR_TEXT(s) (s)
inline uint16_t decompress_length(ql_rom_error_text_t c) { return (uint16_t)(strlen(c) + 1); }
inline char *decompress(ql_rom_error_text_t c, char *buf) { return strcpy(buf, c); }
#endif

// ---- the console and background work -------------------------------------------------
#if __has_include("supervisor/shared/serial.h")
#include "supervisor/shared/serial.h"
#else
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);
#endif

#if __has_include("supervisor/shared/background_callback.h")
#include "supervisor/shared/background_callback.h"
#else
inline void background_callback_run_all() {}
#endif
