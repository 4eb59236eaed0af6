// libFuzzer target for the compiled-module loader: any bytes either load
// into a module or raise one of the loader's errors (ValueError, MemoryError,
// the recursion error, the number parsers' errors); never a crash, a hang,
// a sanitizer report or a reader left open.  The seed corpus is the tests'
// programs compiled with qlx-cross (fuzz/qlx/run.sh).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/state.h"

alignas(16) static uint8_t fuzz_heap[512 * 1024];

// The heap is made anew for every input: nothing is ever collected.
void gc_collect() {}

namespace {

struct counted_reader_t {
    ql_reader_t inner;
    int closes;
};

unichar counted_readbyte(void *data) {
    ql_reader_t *inner = &((counted_reader_t *)data)->inner;
    return inner->readbyte(inner->data);
}

void counted_close(void *data) {
    counted_reader_t *r = (counted_reader_t *)data;
    r->closes++;
    r->inner.close(r->inner.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    ql_stack_set_top((char *)__builtin_frame_address(0));
    ql_stack_set_limit(128 * 1024);
    gc_init(fuzz_heap, fuzz_heap + sizeof(fuzz_heap));
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    qstr_init();

    static counted_reader_t counted;
    counted.closes = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_reader_new_mem(&counted.inner, data, size, QL_READER_MEM_NOT_OWNED);
        ql_reader_t reader = {&counted, counted_readbyte, counted_close};
        ql_module_context_t context = {};
        ql_compiled_module_t cm = {&context, nullptr, 0, 0};
        ql_raw_code_load(&reader, &cm);
        if (cm.rc == nullptr || cm.n_qstr == 0) {
            abort();
        }
        nlr_pop();
    }
    // Out of memory before the reader existed is the only way to close nothing.
    if (counted.closes > 1 || (counted.closes == 0 && counted.inner.data != nullptr)) {
        abort();
    }
    counted.inner.data = nullptr;
    return 0;
}
