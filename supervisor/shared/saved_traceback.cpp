#include "supervisor/shared/saved_traceback.h"

#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"

static char *prev_traceback_string = nullptr;

const char *saved_traceback_text() {
    return prev_traceback_string;
}

void saved_traceback_clear() {
    if (prev_traceback_string != nullptr) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
    }
}

namespace {

void count_strn(void *data, const char *, size_t len) {
    *(size_t *)data += len;
}

// Writes into a block of known size; the count pass sized it exactly, the
// bound only guards against a second print that comes out longer.
struct fixed_text_t {
    char *buf;
    size_t len;
    size_t cap;
};

void fixed_strn(void *data, const char *str, size_t len) {
    auto *text = (fixed_text_t *)data;
    for (size_t i = 0; i < len && text->len < text->cap; i++) {
        text->buf[text->len++] = str[i];
    }
}

} // namespace

void saved_traceback_store(ql_obj_t exc) {
    saved_traceback_clear();
    size_t n = 0;
    ql_print_t counter = {&n, count_strn};
    ql_obj_print_exception(&counter, exc);
    char *block = (char *)port_malloc(n + 1, false);
    if (block == nullptr) {
        return;
    }
    fixed_text_t text = {block, 0, n};
    ql_print_t writer = {&text, fixed_strn};
    ql_obj_print_exception(&writer, exc);
    block[text.len] = '\0';
    prev_traceback_string = block;
}
