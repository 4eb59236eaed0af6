// libFuzzer target: any bytes lex to END within a bound on the number of
// tokens, or raise the lexer's one error; never a crash, a hang or a
// sanitizer report.  Built by fuzz/lexer/build.sh, outside the tests.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fresh_state.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/state.h"

alignas(16) static uint8_t fuzz_heap[256 * 1024];

// The heap is made anew for every input: nothing is ever collected.
void gc_collect() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_fresh_state(fuzz_heap, sizeof(fuzz_heap), 256 * 1024);

    const size_t bound = 8 * size + 16;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, (const char *)data, size, 0);
        size_t n = 0;
        while (lex->tok_kind != QL_TOKEN_END) {
            if (++n > bound || lex->tok_kind >= QL_TOKEN_NUMBER_OF) {
                abort();
            }
            ql_lexer_to_next(lex);
        }
        ql_lexer_free(lex);
        nlr_pop();
    }
    return 0;
}
