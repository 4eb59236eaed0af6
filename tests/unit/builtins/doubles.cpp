// Stand-ins for what the core calls outside itself: the run cycle's
// collector entry and jump failure, and the line editor.
#include <cstdlib>

#include "py/obj.h"
#include "py/runtime.h"

// The tests keep their objects where no collector looks: an import's
// collection must not free them.  Counted, so a test can see it happened.
int builtins_test_collections = 0;
void gc_collect() {
    builtins_test_collections++;
}

void nlr_jump_fail(void *) {
    abort();
}

// The line editor: hands out the scripted answers in turn.
#include <string>
#include <utility>
#include <vector>

#include "py/vstr.h"
#include "shared/readline/readline.h"

std::vector<std::pair<int, std::string>> builtins_test_input_lines;
int readline(vstr_t *line, const char *) {
    auto [ret, text] = builtins_test_input_lines.front();
    builtins_test_input_lines.erase(builtins_test_input_lines.begin());
    vstr_add_strn(line, text.data(), text.size());
    return ret;
}
