// Compiled modules from files, and running a loaded module's top level.
#include "py/nlr.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/state.h"

void ql_raw_code_load_file(qstr filename, ql_compiled_module_t *cm) {
    ql_reader_t reader;
    ql_reader_new_file(&reader, filename);
    ql_raw_code_load(&reader, cm);
}

namespace {

// The caller's locals, put back by a jump callback if the module raises.
struct locals_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives it
    ql_obj_dict_t *locals;
};

void restore_locals(void *node) { QL_STATE_THREAD(dict_locals) = ((locals_restore_t *)node)->locals; }

} // namespace

ql_compiled_module_t *ql_compiled_module_new(ql_obj_dict_t *globals) {
    ql_compiled_module_t *cm = m_new_obj(ql_compiled_module_t);
    *cm = {};
    cm->context = m_new_obj(ql_module_context_t);
    *cm->context = {};
    cm->context->globals = globals;
    return cm;
}

void ql_compiled_module_run(const ql_compiled_module_t *cm) {
    // The call makes the module's globals current by itself; its names
    // (STORE_NAME) go to the locals, which are the same dict here.
    locals_restore_t saved;
    saved.locals = QL_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_locals);
    QL_STATE_THREAD(dict_locals) = cm->context->globals;
    ql_call_function_0(ql_make_function_from_proto_fun(cm->rc, cm->context, nullptr));
    nlr_pop_jump_callback(true);
}
