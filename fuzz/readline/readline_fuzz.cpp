// libFuzzer target: any keys typed at the REPL's line editor, with tab
// completion against a live __main__ and the continuation rule deciding
// when a statement ends; never a crash, a hang or a sanitizer report, and
// the line the editor hands back never holds a control byte it should have
// eaten.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fuzz/fresh_state.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/autocomplete.h"
#include "shared/readline/continuation.h"
#include "shared/readline/readline.h"

alignas(16) static uint8_t fuzz_heap[512 * 1024];

void gc_collect() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_fresh_state(fuzz_heap, sizeof(fuzz_heap), 256 * 1024);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_init();
        readline_init0();
        readline_completer = ql_repl_autocomplete;
        vstr_t line;
        vstr_init(&line, 32);
        readline_start(&line, ">>> ");
        for (size_t i = 0; i < size; i++) {
            int result = readline_process_char(data[i]);
            if (result < 0) {
                continue;
            }
            const char *text = vstr_null_terminated_str(&line);
            for (size_t j = 0; j < vstr_len(&line); j++) {
                // Only a newline between lines and tabs typed as text
                // are below 0x20 in the buffer.
                if ((uint8_t)text[j] < 0x20 && text[j] != '\n') {
                    abort();
                }
            }
            if (result == 0 && ql_repl_continue_with_input(text) && vstr_len(&line) < 4096) {
                vstr_add_byte(&line, '\n');
                readline_start(&line, "... ");
            } else {
                vstr_reset(&line);
                readline_start(&line, ">>> ");
            }
        }
        nlr_pop();
    }
    return 0;
}
