// The line history: eight texts on the collected heap, newest first, in
// the interpreter state so the collector keeps them and every interpreter
// start forgets them.
#include <string.h>

#include "py/mem.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "shared/readline/readline_history.h"

const char *readline_history_entry(size_t index) {
    return index < QL_READLINE_HIST_SIZE ? (const char *)QL_OBJ_TO_PTR(QL_STATE_VM(readline_hist)[index]) : nullptr;
}

void readline_init0() {
    for (size_t i = 0; i < QL_READLINE_HIST_SIZE; i++) {
        QL_STATE_VM(readline_hist)[i] = QL_OBJ_VOID;
    }
}

void readline_push_history(const char *line) {
    if (line[0] == '\0') {
        return;
    }
    const char *newest = readline_history_entry(0);
    if (newest != nullptr && strcmp(newest, line) == 0) {
        return;
    }
    size_t len = strlen(line);
    char *copy = (char *)m_malloc_maybe(len + 1);
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, line, len + 1);
    ql_obj_t *hist = QL_STATE_VM(readline_hist);
    memmove(hist + 1, hist, (QL_READLINE_HIST_SIZE - 1) * sizeof hist[0]);
    hist[0] = QL_OBJ_FROM_PTR(copy);
}
