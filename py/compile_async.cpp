// The asynchronous loop and context forms (async def itself is a function
// with two more scope flags).
#include "py/compile_state.h"

#include "py/cstack.h"
// async for: the asynchronous iterator stays on the stack; each step
// awaits __anext__ under a handler that ends the loop on
// StopAsyncIteration.
void compile_async_for(compiler_t *comp, ql_parse_node_struct_t *pns) {
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_body = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);
    uint16_t l_reraise = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    ql_emit_bc_load_method(comp->emit, QL_QSTR___aiter__, false);
    ql_emit_bc_call_method(comp->emit, 0, 0, 0);
    loop_state_t outer = loop_enter(comp, l_break, l_continue);
    ql_emit_bc_label_assign(comp->emit, l_continue);
    compile_increase_except_level(comp, l_handler, QL_EMIT_SETUP_BLOCK_EXCEPT);
    ql_emit_bc_dup_top(comp->emit);
    compile_await_object_method(comp, QL_QSTR___anext__);
    compile_assign(comp, pns->nodes[0]);
    ql_emit_bc_pop_except_jump(comp->emit, l_body);
    comp->cur_except_level--;
    ql_emit_bc_label_assign(comp->emit, l_handler);
    ql_emit_bc_start_except_handler(comp->emit);
    ql_emit_bc_dup_top(comp->emit);
    ql_emit_bc_load_global(comp->emit, QL_QSTR_StopAsyncIteration, QL_EMIT_IDOP_GLOBAL_GLOBAL);
    ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_EXCEPTION_MATCH);
    ql_emit_bc_pop_jump_if(comp->emit, false, l_reraise);
    ql_emit_bc_pop_top(comp->emit);
    ql_emit_bc_pop_except_jump(comp->emit, l_else);
    ql_emit_bc_label_assign(comp->emit, l_reraise);
    ql_emit_bc_adjust_stack_size(comp->emit, 1); // the exception, which the count took away above
    ql_emit_bc_end_finally(comp->emit);
    ql_emit_bc_end_except_handler(comp->emit);
    ql_emit_bc_label_assign(comp->emit, l_body);
    compile_node(comp, pns->nodes[2]);
    ql_emit_bc_jump(comp->emit, l_continue);
    loop_leave(comp, outer);
    ql_emit_bc_label_assign(comp->emit, l_else);
    compile_node(comp, pns->nodes[3]);
    ql_emit_bc_label_assign(comp->emit, l_break);
    ql_emit_bc_pop_top(comp->emit);
}

// async with: the manager stays on the stack under a finally block whose
// end awaits __aexit__ with the exception (or three Nones) and decides
// whether the exception goes on.
void compile_async_with_items(compiler_t *comp, ql_parse_node_t *items, size_t n, ql_parse_node_t body) {
    ql_cstack_check();
    if (n == 0) {
        // A return or unwinding jump passing through carries three more values.
        ql_emit_bc_adjust_stack_size(comp->emit, 3);
        compile_node(comp, body);
        ql_emit_bc_adjust_stack_size(comp->emit, -3);
        return;
    }
    emit_t *e = comp->emit;
    uint16_t l_finally = comp_next_label(comp);
    uint16_t l_normal = comp_next_label(comp);
    uint16_t l_return = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    ql_parse_node_t item = items[0];
    ql_parse_node_t target = QL_PARSE_NODE_NULL;
    if (pn_is(item, PN_with_item)) {
        target = pn_s(item)->nodes[1];
        item = pn_s(item)->nodes[0];
    }
    compile_node(comp, item);
    ql_emit_bc_dup_top(e);
    compile_await_object_method(comp, QL_QSTR___aenter__);
    if (ql_parse_node_is_null(target)) {
        ql_emit_bc_pop_top(e);
    } else {
        compile_assign(comp, target);
    }
    compile_increase_except_level(comp, l_finally, QL_EMIT_SETUP_BLOCK_FINALLY);
    compile_async_with_items(comp, items + 1, n - 1, body);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
    ql_emit_bc_rot_two(e);
    ql_emit_bc_jump(e, l_normal);
    // F: the exception (or None, or a return/jump marker) is on top.
    ql_emit_bc_label_assign(e, l_finally);
    ql_emit_bc_adjust_stack_size(e, 1);
    ql_emit_bc_dup_top(e);
    ql_emit_bc_load_global(e, QL_QSTR_BaseException, QL_EMIT_IDOP_GLOBAL_GLOBAL);
    ql_emit_bc_binary_op(e, QL_BINARY_OP_EXCEPTION_MATCH);
    ql_emit_bc_pop_jump_if(e, false, l_return);
    // An exception: await __aexit__(type(exc), exc, None).
    ql_emit_bc_dup_top(e);
    ql_emit_bc_rot_three(e);
    ql_emit_bc_rot_two(e);
    ql_emit_bc_load_method(e, QL_QSTR___aexit__, false);
    ql_emit_bc_rot_three(e);
    ql_emit_bc_rot_three(e);
    ql_emit_bc_dup_top(e);
    ql_emit_bc_attr(e, QL_QSTR___class__, QL_EMIT_ATTR_LOAD);
    ql_emit_bc_rot_two(e);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
    ql_emit_bc_call_method(e, 3, 0, 0);
    ql_emit_bc_get_iter(e, false);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
    ql_emit_bc_yield(e, QL_EMIT_YIELD_FROM);
    ql_emit_bc_pop_jump_if(e, false, l_end); // false: the exception goes on
    ql_emit_bc_pop_top(e);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE); // true: swallowed
    ql_emit_bc_jump(e, l_end);
    // R: a return or jump; bring the manager to the top.
    ql_emit_bc_label_assign(e, l_return);
    ql_emit_bc_adjust_stack_size(e, 1);
    ql_emit_bc_rot_three(e);
    ql_emit_bc_rot_three(e);
    // N: await __aexit__(None, None, None) and drop its result.
    ql_emit_bc_label_assign(e, l_normal);
    ql_emit_bc_load_method(e, QL_QSTR___aexit__, false);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
    ql_emit_bc_dup_top(e);
    ql_emit_bc_dup_top(e);
    ql_emit_bc_call_method(e, 3, 0, 0);
    ql_emit_bc_get_iter(e, false);
    ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
    ql_emit_bc_yield(e, QL_EMIT_YIELD_FROM);
    ql_emit_bc_pop_top(e);
    ql_emit_bc_label_assign(e, l_end);
    compile_decrease_except_level(comp);
}
