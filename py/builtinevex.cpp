// compile, eval and exec, and the parse-compile-run step that they, the
// importer and the prompt share.
#include "py/builtin.h"
#include "py/compile.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// The current dicts, put back by a jump callback if running raises.
struct dicts_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives it
    ql_obj_dict_t *globals;
    ql_obj_dict_t *locals;
};

// Runs both when a raise unwinds past the frame and when nlr_pop_jump_callback(true) ends a normal
// run, so the restore is written only once. The cast holds because node is the first member.
void restore_dicts(void *node) {
    dicts_restore_t *saved = (dicts_restore_t *)node;
    QL_STATE_THREAD(dict_globals) = saved->globals;
    QL_STATE_THREAD(dict_locals) = saved->locals;
}

// Makes globals and locals current until the matching pop.
void switch_dicts(dicts_restore_t *saved, ql_obj_dict_t *globals, ql_obj_dict_t *locals) {
    // The old dicts are saved before the callback is registered, and registered before the switch,
    // so a raise at any point restores valid pointers. saved must live in the caller's frame until
    // the matching pop.
    saved->globals = QL_STATE_THREAD(dict_globals);
    saved->locals = QL_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved->node, restore_dicts);
    QL_STATE_THREAD(dict_globals) = globals;
    QL_STATE_THREAD(dict_locals) = locals;
}

// The result of compile(): the compiled module function.
struct code_t {
    ql_obj_base_t base;
    ql_obj_t module_fun;
};

// Its address is what matters here: eval_exec_helper tells a compiled object from source text by
// testing against this type.
QL_DEFINE_CONST_OBJ_TYPE(code_type, QL_QSTR_code, QL_TYPE_FLAG_NONE);

} // namespace

ql_obj_t ql_parse_compile_execute(ql_lexer_t *lex, ql_parse_input_kind_t kind, ql_obj_dict_t *globals,
                                  ql_obj_dict_t *locals) {
    dicts_restore_t saved;
    // Switched even when nothing will run, because ql_compile stores the current dict_globals in
    // the new function's context. A null argument leaves the current dict in place.
    switch_dicts(&saved, globals != nullptr ? globals : QL_STATE_THREAD(dict_globals),
                 locals != nullptr ? locals : QL_STATE_THREAD(dict_locals));
    qstr source_name = lex->source_name;
    ql_parse_tree_t tree = ql_parse(lex, kind);
    ql_obj_t fun = ql_compile(&tree, source_name, kind == QL_PARSE_SINGLE_INPUT);
    // Null globals is also the signal to compile only: builtin_compile relies on it to get the
    // function back uncalled.
    ql_obj_t result = globals != nullptr ? ql_call_function_0(fun) : fun;
    nlr_pop_jump_callback(true);
    return result;
}

// compile(source, filename, mode)
static ql_obj_t builtin_compile(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    if (!ql_obj_is_str(args[0])) {
        ql_raise_TypeError(QL_ERROR_TEXT("source must be a string"));
    }
    size_t len;
    const char *text = (const char *)ql_obj_str_get_data(args[0], &len);
    static const struct {
        uint16_t mode; // qstr
        ql_parse_input_kind_t kind;
    } modes[] = {
        {QL_QSTR_exec, QL_PARSE_FILE_INPUT},
        {QL_QSTR_eval, QL_PARSE_EVAL_INPUT},
        {QL_QSTR_single, QL_PARSE_SINGLE_INPUT},
    };
    // Interned, so the loop compares qstr numbers rather than text. A mode that matches no row
    // falls out of the loop to the ValueError.
    qstr mode = ql_obj_str_get_qstr(args[2]);
    for (const auto &m : modes) {
        if (m.mode == mode) {
            ql_lexer_t *lex = ql_lexer_new_from_str_len(ql_obj_str_get_qstr(args[1]), text, len, 0);
            code_t *code = (code_t *)ql_obj_malloc_helper(sizeof(code_t), &code_type);
            code->module_fun = ql_parse_compile_execute(lex, m.kind, nullptr, nullptr);
            return QL_OBJ_FROM_PTR(code);
        }
    }
    ql_raise_ValueError(QL_ERROR_TEXT("bad compile mode"));
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_compile_obj, 3, 6, builtin_compile);

// A dict argument of eval/exec must be exactly a dict.
static ql_obj_dict_t *dict_arg(ql_obj_t o) {
    if (!ql_obj_is_exact_type(o, &ql_type_dict)) {
        ql_raise_TypeError(nullptr);
    }
    // The exact type check above is what makes this cast valid.
    return (ql_obj_dict_t *)QL_OBJ_TO_PTR(o);
}

// Settles the dicts, then runs either a code object or source text. With exec(s) both dicts are
// the current ones; exec(s, g) uses g for both; exec(s, None, d) keeps the current globals and
// takes d as locals.
static ql_obj_t eval_exec_helper(size_t n_args, const ql_obj_t *args, ql_parse_input_kind_t kind) {
    ql_obj_dict_t *globals = QL_STATE_THREAD(dict_globals);
    ql_obj_dict_t *locals = QL_STATE_THREAD(dict_locals);
    if (n_args > 1 && args[1] != QL_CONST_NONE) {
        globals = dict_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != QL_CONST_NONE) {
        locals = dict_arg(args[2]);
    }
    // A code object was parsed when compile() made it, so kind plays no part on this path.
    if (ql_obj_is_type(args[0], &code_type)) {
        ql_obj_t fun = ((code_t *)QL_OBJ_TO_PTR(args[0]))->module_fun;
        if (ql_obj_is_type(fun, &ql_type_fun_bc)) {
            ql_obj_fun_bc_t *bc = (ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(fun);
            // The context still holds the globals that were current at compile time. It has to
            // point at the chosen dict before the call.
            const_cast<ql_module_context_t *>(bc->context)->globals = globals;
        }
        dicts_restore_t saved;
        switch_dicts(&saved, globals, locals);
        ql_obj_t result = ql_call_function_0(fun);
        nlr_pop_jump_callback(true);
        return result;
    }
    ql_buffer_info_t info;
    if (!ql_get_buffer(args[0], &info, QL_BUFFER_READ)) {
        ql_raise_TypeError(QL_ERROR_TEXT("object with buffer protocol required"));
    }
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_string_gt_, (const char *)info.buf, info.len, 0);
    // globals is passed even when it is only the default, since a null would make the callee
    // return the function instead of running it.
    return ql_parse_compile_execute(lex, kind, globals, locals);
}

static ql_obj_t builtin_eval(size_t n_args, const ql_obj_t *args) {
    return eval_exec_helper(n_args, args, QL_PARSE_EVAL_INPUT);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_eval_obj, 1, 3, builtin_eval);

static ql_obj_t builtin_exec(size_t n_args, const ql_obj_t *args) {
    return eval_exec_helper(n_args, args, QL_PARSE_FILE_INPUT);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_exec_obj, 1, 3, builtin_exec);
