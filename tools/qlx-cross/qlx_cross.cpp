// qlx-cross: compiles a Python source file on the host into a compiled
// module (.qlx) for the board, with the firmware's own lexer, parser,
// compiler and writer, so the file holds exactly the code the board would
// have compiled; and lists what a .qlx file holds (--dump).
//
//   qlx-cross FILE.py [-o OUT.qlx] [-O LEVEL] [-s SOURCE_NAME]
//   qlx-cross --dump FILE.qlx
//
// Errors are printed as the board prints them (a traceback and the
// exception) on stderr, and the exit status is 1; a bad command line is 2.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

#include "py/compile.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/showbc.h"
#include "py/state.h"

namespace {

constexpr size_t kHeapBytes = 64 * 1024 * 1024;
constexpr size_t kStackReserve = 256 * 1024;

void print_to_file(void *data, const char *str, size_t len) { fwrite(str, 1, len, (FILE *)data); }
void print_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

const ql_print_t stdout_print = {stdout, print_to_file};
const ql_print_t stderr_print = {stderr, print_to_file};

void usage(FILE *out) {
    fputs("usage: qlx-cross FILE.py [-o OUT.qlx] [-O LEVEL] [-s SOURCE_NAME]\n"
          "       qlx-cross --dump FILE.qlx\n"
          "Compiles FILE.py into a compiled module for the board (default OUT: FILE.qlx),\n"
          "or lists the header, tables and code of a compiled module.\n"
          "  -o OUT.qlx      where to write the compiled module\n"
          "  -O LEVEL        optimisation level 0-3 (1 and up drop assert statements)\n"
          "  -s SOURCE_NAME  the file name tracebacks show (default: FILE.py as given)\n",
          out);
}

// The interpreter state the compiler needs: the stack check, a heap that is
// never collected (a run compiles one file) and the interned strings.
void start_interpreter(void *stack_top) {
    struct rlimit limit;
    size_t stack = 8 * 1024 * 1024;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < stack) {
        stack = (size_t)limit.rlim_cur;
    }
    ql_stack_set_top(stack_top);
    ql_stack_set_limit(stack > 2 * kStackReserve ? stack - kStackReserve : stack / 2);
    void *heap = aligned_alloc(16, kHeapBytes);
    if (heap == nullptr) {
        fputs("qlx-cross: no memory for the heap\n", stderr);
        exit(1);
    }
    gc_init(heap, (char *)heap + kHeapBytes);
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    ql_init();
}

// The host's errno as the board's C library numbers it: the classic numbers
// up to ERANGE are the same; anything else reads as an I/O error.
int board_errno(int host_errno) { return host_errno > 0 && host_errno <= ERANGE ? host_errno : EIO; }

// Reads a whole file; false (errno set) when it cannot be read.
bool read_file(const char *path, std::string *out) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(file);
    if (!ok) {
        errno = EISDIR; // reading a directory is the usual way to fail here
    }
    fclose(file);
    return ok;
}

void print_error(ql_obj_t exc) { ql_obj_print_exception(&stderr_print, exc); }

// Compiles source into out (the .qlx bytes); false after printing the error.
bool compile(const std::string &source, const char *source_name, int opt_level, std::string *out) {
    QL_STATE_VM(ql_optimise_value) = (uint8_t)opt_level;
    ql_print_t to_out = {out, print_to_string};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str(source_name);
        ql_lexer_t *lex = ql_lexer_new_from_str_len(name, source.data(), source.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        ql_compiled_module_t *cm = ql_compiled_module_new(nullptr);
        cm->rc = ql_compile_to_raw_code(&tree, name, false, cm->context);
        ql_raw_code_table_use(cm->rc, &cm->n_qstr, &cm->n_obj);
        ql_raw_code_save(cm, &to_out);
        nlr_pop();
        return true;
    }
    print_error((ql_obj_t)nlr.ret_val);
    return false;
}

// Lists a .qlx file: header, both tables, then every function's code.
bool dump(const std::string &file) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_compiled_module_t *cm = ql_compiled_module_new(nullptr);
        ql_raw_code_load_mem((const byte *)file.data(), file.size(), cm);
        const byte *h = (const byte *)file.data();
        ql_printf(&stdout_print, "header: '%c' version %u sub-version %u arch %u small-int bits %u\n", h[0], h[1],
                  h[2] & 3, h[2] >> 2, h[3]);
        ql_printf(&stdout_print, "qstr table: %u\n", (unsigned)cm->n_qstr);
        for (size_t i = 0; i < cm->n_qstr; i++) {
            qstr q = cm->context->qstr_table[i];
            ql_printf(&stdout_print, "  %u: %s'%q'\n", (unsigned)i, q < QL_QSTRnumber_of_static ? "static " : "", q);
        }
        ql_printf(&stdout_print, "constant table: %u\n", (unsigned)cm->n_obj);
        for (size_t i = 0; i < cm->n_obj; i++) {
            ql_printf(&stdout_print, "  %u: ", (unsigned)i);
            ql_obj_print_helper(&stdout_print, cm->context->obj_table[i], PRINT_REPR);
            ql_printf(&stdout_print, "\n");
        }
        ql_showbc_print_raw_code(&stdout_print, cm->rc, cm->context->qstr_table);
        nlr_pop();
        return true;
    }
    print_error((ql_obj_t)nlr.ret_val);
    return false;
}

// An unreadable input, reported as the board reports a file it cannot open.
void print_os_error(int host_errno) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_raise_OSError(board_errno(host_errno));
    }
    print_error((ql_obj_t)nlr.ret_val);
}

bool write_file(const std::string &path, const std::string &data) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    return fclose(file) == 0 && ok;
}

struct options_t {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *source_name = nullptr;
    int opt_level = 0;
    bool dump = false;
};

// False after a message when the command line is wrong.
bool parse_options(int argc, char **argv, options_t *opts) {
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        auto value = [&](const char *flag) -> const char * {
            size_t n = strlen(flag);
            if (arg[n] != '\0') {
                return arg + n; // -O2, -oOUT
            }
            if (i + 1 >= argc) {
                fprintf(stderr, "qlx-cross: %s needs a value\n", flag);
                return nullptr;
            }
            return argv[++i];
        };
        if (strcmp(arg, "--dump") == 0) {
            opts->dump = true;
        } else if (strncmp(arg, "-o", 2) == 0) {
            if ((opts->output = value("-o")) == nullptr) {
                return false;
            }
        } else if (strncmp(arg, "-s", 2) == 0) {
            if ((opts->source_name = value("-s")) == nullptr) {
                return false;
            }
        } else if (strncmp(arg, "-O", 2) == 0) {
            const char *level = value("-O");
            if (level == nullptr) {
                return false;
            }
            if (level[0] < '0' || level[0] > '3' || level[1] != '\0') {
                fprintf(stderr, "qlx-cross: -O takes a level from 0 to 3, not '%s'\n", level);
                return false;
            }
            opts->opt_level = level[0] - '0';
        } else if (arg[0] == '-' && arg[1] != '\0') {
            fprintf(stderr, "qlx-cross: unknown option '%s'\n", arg);
            return false;
        } else if (opts->input != nullptr) {
            fputs("qlx-cross: one input file only\n", stderr);
            return false;
        } else {
            opts->input = arg;
        }
    }
    if (opts->input == nullptr) {
        fputs("qlx-cross: no input file\n", stderr);
        return false;
    }
    if (opts->dump && (opts->output || opts->source_name || opts->opt_level)) {
        fputs("qlx-cross: --dump takes only the file to list\n", stderr);
        return false;
    }
    return true;
}

// FILE.py -> FILE.qlx; any other name gets .qlx added.
std::string default_output(const char *input) {
    std::string out = input;
    size_t slash = out.rfind('/');
    size_t dot = out.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && out.substr(dot) == ".py") {
        out.erase(dot);
    }
    return out + ".qlx";
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    options_t opts;
    if (!parse_options(argc, argv, &opts)) {
        usage(stderr);
        return 2;
    }
    start_interpreter(__builtin_frame_address(0));
    std::string input;
    if (!read_file(opts.input, &input)) {
        print_os_error(errno);
        return 1;
    }
    if (opts.dump) {
        return dump(input) ? 0 : 1;
    }
    std::string qlx;
    if (!compile(input, opts.source_name ? opts.source_name : opts.input, opts.opt_level, &qlx)) {
        return 1;
    }
    std::string output = opts.output ? opts.output : default_output(opts.input);
    if (!write_file(output, qlx)) {
        fprintf(stderr, "qlx-cross: cannot write %s: %s\n", output.c_str(), strerror(errno));
        return 1;
    }
    return 0;
}
