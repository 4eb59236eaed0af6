// The execution driver: source -> lexer -> parse tree -> module function ->
// call, with Ctrl-C armed while the code runs.  Whatever escapes is printed
// (unless it is SystemExit or the reload request) and sorted into a return
// code.
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/pending.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/serial.h"

static constexpr int CHAR_CTRL_C = 0x03;
static constexpr char EOF_MARK = 0x04;

static ql_lexer_t *lexer_for(const void *source, unsigned exec_flags) {
    if (exec_flags & EXEC_SOURCE_FILE) {
        return ql_lexer_new_from_file(qstr_from_str((const char *)source));
    }
    if (exec_flags & EXEC_SOURCE_READER) {
        return ql_lexer_new(qstr_from_str("<stdin>"), *(const ql_reader_t *)source);
    }
    const pyexec_text_t *text = (const pyexec_text_t *)source;
    qstr name = qstr_from_str(text->name != nullptr ? text->name : "<stdin>");
    return ql_lexer_new_from_str_len(name, text->data, text->len, 0);
}

// The module function of a compiled module held in memory; its __file__ is
// the name it is run under.
static ql_obj_t compiled_module_fun(const pyexec_text_t *text) {
    ql_compiled_module_t *cm = ql_compiled_module_new(QL_STATE_THREAD(dict_globals));
    ql_raw_code_load_mem((const byte *)text->data, text->len, cm);
    ql_obj_dict_store(QL_OBJ_FROM_PTR(cm->context->globals), ql_obj_new_qstr(QL_QSTR___file__),
                      ql_obj_new_qstr(qstr_from_str(text->name != nullptr ? text->name : "<stdin>")));
    return ql_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
}

// The return code of an exception that escaped the module.
static int exception_return_code(ql_obj_t exc) {
    if (ql_obj_exception_match(exc, &ql_type_SystemExit)) {
        ql_obj_t value = ql_obj_exception_get_value(exc);
        int code = 1;
        if (value == QL_CONST_NONE) {
            code = 0;
        } else if (ql_obj_is_small_int(value) || ql_obj_is_type(value, &ql_type_int)) {
            // Only the low eight bits count, so that no exit value can look
            // like the reload flag or any other flag above them.
            code = (int)(ql_obj_get_int_truncated(value) & 0xFF);
        }
        return code | PYEXEC_FORCED_EXIT_FLAG;
    }
    if (exc == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
        return PYEXEC_RELOAD_FLAG;
    }
    return ql_obj_exception_match(exc, &ql_type_KeyboardInterrupt) ? PYEXEC_EXIT_INTERRUPTED
                                                                   : PYEXEC_EXIT_EXCEPTION;
}

// Shows what ended the run: the traceback, or the value a SystemExit
// carries when it is no int.  Printing runs Python code (a __str__), which
// may raise in turn; that is dropped, so the driver always gets back to
// its caller and the raw REPL's closing mark is always sent.
[[gnu::noinline]] static void print_exception_outcome(ql_obj_t exc, int code) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (code & PYEXEC_FORCED_EXIT_FLAG) {
            ql_obj_t value = ql_obj_exception_get_value(exc);
            if (value != QL_CONST_NONE && !ql_obj_is_small_int(value) && !ql_obj_is_type(value, &ql_type_int)) {
                ql_obj_print_helper(&ql_plat_print, value, PRINT_STR);
                ql_print_str(&ql_plat_print, "\n");
            }
        } else if (code != PYEXEC_RELOAD_FLAG) {
            ql_obj_print_exception(&ql_plat_print, exc);
        }
        nlr_pop();
    } else {
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

// Where the innermost traceback entry of exc points.
static void record_exception(pyexec_result_t *result, ql_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    if (!ql_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    if (n == 0) {
        return;
    }
    result->exception_line = (int)values[1];
    strncpy(result->exception_filename, qstr_str((qstr)values[0]), PYEXEC_FILENAME_MAX);
    result->exception_filename[PYEXEC_FILENAME_MAX] = '\0';
}

// Everything up to the end of the module's code, under one handler;
// returns what escaped, or QL_OBJ_VOID.
[[gnu::noinline]] static ql_obj_t compile_and_run(const void *source, ql_parse_input_kind_t input_kind,
                                                  unsigned exec_flags) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t module_fun;
        if (exec_flags & EXEC_SOURCE_COMPILED) {
            module_fun = compiled_module_fun((const pyexec_text_t *)source);
        } else {
            ql_lexer_t *lex = lexer_for(source, exec_flags);
            qstr source_name = lex->source_name;
            if (input_kind == QL_PARSE_FILE_INPUT) {
                ql_obj_dict_store(QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals)), ql_obj_new_qstr(QL_QSTR___file__),
                                  ql_obj_new_qstr(source_name));
            }
            ql_parse_tree_t tree = ql_parse(lex, input_kind);
            module_fun = ql_compile(&tree, source_name, (exec_flags & EXEC_REPL_MODE) != 0);
        }
        if (input_kind == QL_PARSE_FILE_INPUT) {
            // The parse tree is garbage now: reclaim it before the code runs.
            gc_collect();
        }
        ql_hal_set_interrupt_char(CHAR_CTRL_C);
        ql_call_function_0(module_fun);
        ql_hal_set_interrupt_char(-1);
        // An interrupt that came at the very end is still raised in here.
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        return QL_OBJ_VOID;
    }
    ql_hal_set_interrupt_char(-1);
    ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    if (exec_flags & EXEC_SOURCE_READER) {
        const ql_reader_t *reader = (const ql_reader_t *)source;
        reader->close(reader->data);
    }
    return (ql_obj_t)nlr.ret_val;
}

int parse_compile_execute(const void *source, ql_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    int ret = 0;
    ql_obj_t exc = compile_and_run(source, input_kind, exec_flags);
    if (exec_flags & EXEC_EOF_MARKS) {
        ql_hal_stdout_tx_strn(&EOF_MARK, 1);
    }
    if (exc != QL_OBJ_VOID) {
        ret = exception_return_code(exc);
        print_exception_outcome(exc, ret);
    }
    if (result != nullptr) {
        result->return_code = ret;
        if (ret != 0) {
            record_exception(result, exc);
        }
    }
    if (exec_flags & EXEC_EOF_MARKS) {
        ql_hal_stdout_tx_strn(&EOF_MARK, 1);
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, QL_PARSE_FILE_INPUT, EXEC_SOURCE_FILE, result);
}

int pyexec_text(const pyexec_text_t *text, pyexec_result_t *result) {
    return parse_compile_execute(text, QL_PARSE_FILE_INPUT, EXEC_SOURCE_TEXT, result);
}

int pyexec_compiled(const pyexec_text_t *module, pyexec_result_t *result) {
    return parse_compile_execute(module, QL_PARSE_FILE_INPUT, EXEC_SOURCE_COMPILED, result);
}
