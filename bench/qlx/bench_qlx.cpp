// Loading a compiled module against compiling its source, for the module
// named on the command line: time per module, and the heap each leaves in
// use (nothing is collected, so garbage counts unless freed explicitly).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// Collection is turned off in fresh_heap(), so everything one run allocates, garbage included, has
// to fit in this block.
constexpr size_t kHeapBytes = 32 * 1024 * 1024;
void *heap;

// The whole text of a file, or exits.
std::string read_file(const char *path) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    fclose(f);
    return text;
}

// Starts the interpreter over on the same block, which invalidates every object of the run before.
// Only data kept outside it, such as the std::string holding the .qlx, carries over.
void fresh_heap() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // The recorded top lies 8192 bytes above this frame, because the compile or load that follows
    // runs after this function has returned, in frames that may sit higher up.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 8192);
    ql_stack_set_limit(1024 * 1024);
    gc_init(heap, (char *)heap + kHeapBytes);
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    ql_init();
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// The print callback: data is the first field of the ql_print_t, here the std::string to fill.
void append(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// Compiles source in the current heap; with out, also writes the .qlx.
void compile(const std::string &source, std::string *out) {
    nlr_buf_t nlr;
    // A raised exception comes back here with a nonzero value, and the program exits rather than
    // report a time for a failed run.
    if (nlr_push(&nlr) != 0) {
        fputs("compile failed\n", stderr);
        exit(1);
    }
    qstr name = qstr_from_str("bench.py");
    ql_lexer_t *lex = ql_lexer_new_from_str_len(name, source.data(), source.size(), 0);
    ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
    ql_compiled_module_t *cm = ql_compiled_module_new(nullptr);
    cm->rc = ql_compile_to_raw_code(&tree, name, false, cm->context);
    if (out != nullptr) {
        // The counts are stored in cm before ql_raw_code_save() gets it.
        ql_raw_code_table_use(cm->rc, &cm->n_qstr, &cm->n_obj);
        ql_print_t print = {out, append};
        ql_raw_code_save(cm, &print);
    }
    // The nlr buffer lives in this frame, so it must be unlinked before returning.
    nlr_pop();
}

void load(const std::string &qlx) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        fputs("load failed\n", stderr);
        exit(1);
    }
    ql_compiled_module_t *cm = ql_compiled_module_new(nullptr);
    ql_raw_code_load_mem((const byte *)qlx.data(), qlx.size(), cm);
    nlr_pop();
}

template <typename F>
void measure(const char *what, int repeats, F run) {
    double total = 0;
    size_t used = 0;
    for (int i = 0; i < repeats; i++) {
        fresh_heap();
        // Taken after ql_init(), so the interpreter's own start-up allocations are left out of the
        // result.
        size_t before = heap_used();
        auto start = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Overwritten on each pass: the time is an average, but the heap figure is that of the
        // last run. A total of 0.05 s over 20 runs prints as 2.50 ms.
        used = heap_used() - before;
    }
    printf("%-8s %8.2f ms per module   %8zu heap bytes left in use (nothing collected)\n", what, 1e3 * total / repeats, used);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: bench_qlx MODULE.py\n", stderr);
        return 2;
    }
    heap = aligned_alloc(16, kHeapBytes);
    std::string source = read_file(argv[1]);
    std::string qlx;
    fresh_heap();
    compile(source, &qlx);
    size_t lines = 0;
    for (char ch : source) {
        // Counts newlines, so a last line without one is not included.
        lines += ch == '\n';
    }
    printf("module: %zu lines of source (%zu bytes), %zu bytes of .qlx\n", lines, source.size(), qlx.size());
    // The null output keeps writing the .qlx out of the measured time.
    measure("compile", 20, [&] { compile(source, nullptr); });
    measure("load", 20, [&] { load(qlx); });
    return 0;
}
