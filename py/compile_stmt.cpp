// Statements: assignment targets, flow control, blocks, imports and the
// definitions that bind names.
#include "py/compile_state.h"

#include "py/cstack.h"
#include "py/bc.h"
#include "py/state.h"

// ---- assignment -------------------------------------------------------------------------------

static void compile_store_trailers(compiler_t *comp, ql_parse_node_struct_t *pns, bool is_delete) {
    // For an assignment the value is already on the stack when the base goes on top of it. Each
    // trailer but the last is compiled as an ordinary load, so a.b.c = v loads a, then a.b, and
    // leaves c for the store.
    compile_node(comp, pns->nodes[0]);
    ql_parse_node_t *trailers;
    size_t n = ql_parse_node_extract_list(&pns->nodes[1], PN_atom_expr_trailers, &trailers);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, trailers[i]);
    }
    // The node must have at least one trailer, since n - 1 would wrap round with n at 0.
    ql_parse_node_t last = trailers[n - 1];
    if (pn_is(last, PN_trailer_period)) {
        // A delete is a store of null. The store wants the value below the base, but here the base
        // came first, so null is pushed and rotated under it: base, null becomes null, base.
        if (is_delete) {
            ql_emit_bc_load_null(comp->emit);
            ql_emit_bc_rot_two(comp->emit);
        }
        ql_emit_bc_attr(comp->emit, pn_qstr(pn_s(last)->nodes[0]), QL_EMIT_ATTR_STORE);
    } else if (pn_is(last, PN_trailer_bracket)) {
        compile_node(comp, pn_s(last)->nodes[0]);
        // The same with an index: base, index, null is rotated to null, base, index, the order
        // that the subscript store takes its operands in.
        if (is_delete) {
            ql_emit_bc_load_null(comp->emit);
            ql_emit_bc_rot_three(comp->emit);
        }
        ql_emit_bc_subscr(comp->emit, QL_EMIT_SUBSCR_STORE);
    } else {
        // A call can't be a target, so f() = 1 and del f() end here.
        compile_syntax_error(comp, (ql_parse_node_t)pns,
                             is_delete ? QL_ERROR_TEXT("can't delete expression") : QL_ERROR_TEXT("can't assign to expression"));
    }
}

// Unpacks the value on top of the stack into n targets. A sequence unpack leaves the first item on
// top, which is why the targets can be stored from left to right.
static void compile_assign_tuple(compiler_t *comp, ql_parse_node_t *nodes, size_t n) {
    // The index n stands for "no star", as a real index is at most n - 1.
    size_t star = n;
    for (size_t i = 0; i < n; i++) {
        if (pn_is(nodes[i], PN_star_expr)) {
            if (star != n) {
                compile_syntax_error(comp, nodes[i], QL_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        ql_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // The two counts are the plain targets before and after the star. For a, *b, c there are
        // three nodes and star is 1, giving 1 on the left and 3 - 1 - 1 = 1 on the right.
        ql_emit_bc_unpack_ex(comp->emit, star, n - star - 1);
    }
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        // The star is stripped here and its inner target is passed on. A star_expr that reaches
        // compile_assign by another way is therefore a misplaced one, and is reported there.
        compile_assign(comp, i == star ? pn_s(nodes[i])->nodes[0] : nodes[i]);
    }
}

// The items inside ( ) or [ ], not a comprehension.  A testlist_comp has
// one child after a trailing comma ("(a,)"), two for an item and its
// comprehension, or the items themselves.
static bool is_item_list(ql_parse_node_t inner) {
    // The count is tested first, so the second child is read only when there is one. For "(a, b)"
    // the second child is no comp_for, which makes it a list; for "(x for x in y)" it is, which
    // makes it a value.
    return pn_is(inner, PN_testlist_comp) && !(pn_n(inner) == 2 && pn_is(pn_s(inner)->nodes[1], PN_comp_for));
}

// Stores the value on top of the stack into a target of whatever shape. The caller must have
// emitted code for the value first; a target that can't be stored to sets the compile error.
void compile_assign(compiler_t *comp, ql_parse_node_t pn) {
    // Nested targets such as (a, (b, (c, d))) recurse once per level, so the depth of the C stack
    // is set by the source text and has to be checked.
    ql_cstack_check();
    if (ql_parse_node_is_id(pn)) {
        compile_store_id(comp, pn_qstr(pn));
        return;
    }
    if (!ql_parse_node_is_struct(pn)) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("can't assign to expression"));
        return;
    }
    ql_parse_node_struct_t *pns = pn_s(pn);
    switch (pn_kind(pn)) {
        case PN_atom_expr_normal:
            compile_store_trailers(comp, pns, false);
            return;
        case PN_testlist_star_expr:
        case PN_exprlist:
        case PN_testlist:
            compile_assign_tuple(comp, pns->nodes, pn_n(pn));
            return;
        case PN_atom_paren:
        case PN_atom_bracket: {
            ql_parse_node_t inner = pns->nodes[0];
            if (ql_parse_node_is_null(inner)) {
                if (pn_kind(pn) == PN_atom_paren) {
                    break; // () is the empty tuple, a value; [] = x unpacks nothing
                }
                // The null array is not read, because the count is 0. The unpack is still emitted,
                // so the value is checked at run time to be an empty iterable.
                compile_assign_tuple(comp, nullptr, 0);
            } else if (is_item_list(inner)) {
                // The items are the children of the inner node, so "(a,)" unpacks one item and
                // "(a, b)" two.
                compile_assign_tuple(comp, pn_s(inner)->nodes, pn_n(inner));
            } else if (pn_kind(pn) == PN_atom_bracket && !pn_is(inner, PN_testlist_comp)) {
                compile_assign_tuple(comp, &pns->nodes[0], 1); // [x] = ...
            } else {
                // What comes here is a comprehension, or a parenthesised node that is not an item
                // list. Neither is a place to store to, so it shares the error below the switch.
                break;
            }
            return;
        }
        case PN_star_expr:
            compile_syntax_error(comp, pn, QL_ERROR_TEXT("*x must be assignment target"));
            return;
        default:
            break;
    }
    compile_syntax_error(comp, pn, QL_ERROR_TEXT("can't assign to expression"));
}

// Deletes one target, or each target of a list in source order, recursing into nested lists.
// Nothing needs to be on the stack beforehand.
static void compile_delete(compiler_t *comp, ql_parse_node_t pn) {
    ql_cstack_check();
    if (ql_parse_node_is_id(pn)) {
        compile_delete_id(comp, pn_qstr(pn));
        return;
    }
    if (pn_is(pn, PN_atom_expr_normal)) {
        compile_store_trailers(comp, pn_s(pn), true);
        return;
    }
    // A null array after the tests below means that no deletable shape was found. Literals,
    // operators, comprehensions, () and [] all leave it null and are reported together.
    ql_parse_node_t *nodes = nullptr;
    size_t n = 0;
    if (pn_is(pn, PN_exprlist)) {
        n = pn_n(pn);
        nodes = pn_s(pn)->nodes;
    } else if ((pn_is(pn, PN_atom_paren) || pn_is(pn, PN_atom_bracket))) {
        ql_parse_node_t inner = pn_s(pn)->nodes[0];
        if (is_item_list(inner)) {
            n = pn_n(inner);
            nodes = pn_s(inner)->nodes;
        } else if (!ql_parse_node_is_null(inner) && !pn_is(inner, PN_testlist_comp)) {
            n = 1;
            // A single target in brackets has no list node round it, so the child slot itself
            // serves as an array of one.
            nodes = &pn_s(pn)->nodes[0];
        }
    }
    if (nodes == nullptr) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("can't delete expression"));
        return;
    }
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        compile_delete(comp, nodes[i]);
    }
}

// expr_stmt: target(s) and what follows (null: an expression statement).
static void compile_expr_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t rhs = pns->nodes[1];
    if (ql_parse_node_is_null(rhs)) {
        // The value of a bare expression is shown only at the top level of the prompt. The
        // function is loaded before its argument, as a call expects, and inside a function or
        // class body the value is just dropped.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, QL_QSTR___repl_print__);
            compile_node(comp, pns->nodes[0]);
            ql_emit_bc_call_function(comp->emit, 1, 0, 0);
        } else {
            compile_node(comp, pns->nodes[0]);
        }
        // Both branches leave exactly one value, the expression's or the print call's result, and
        // a statement must leave the stack as it found it.
        ql_emit_bc_pop_top(comp->emit);
        return;
    }
    // Only the value is compiled, not the annotation. So "x: int = 3" acts as x = 3, and "x: int"
    // alone emits nothing and binds nothing.
    if (pn_is(rhs, PN_annassign)) {
        ql_parse_node_t value = pn_s(rhs)->nodes[1];
        if (!ql_parse_node_is_null(value)) {
            compile_node(comp, value);
            compile_assign(comp, pns->nodes[0]);
        }
        return;
    }
    if (pn_is(rhs, PN_expr_stmt_augassign)) {
        ql_parse_node_struct_t *aug = pn_s(rhs);
        // This relies on the augmented-assignment tokens and the in-place operators being listed
        // in the same order, starting from |=. The token two places after |= selects the operator
        // two places after INPLACE_OR, so a change to one list must be made in the other.
        int op = QL_BINARY_OP_INPLACE_OR + (int)(ql_parse_node_leaf_arg(aug->nodes[0]) - QL_TOKEN_DEL_PIPE_EQUAL);
        ql_parse_node_t target = pns->nodes[0];
        if (ql_parse_node_is_id(target)) {
            // The old value is loaded before the right side is compiled, so in x += f() a
            // rebinding of x inside f does not change the left operand.
            compile_load_id(comp, pn_qstr(target));
            compile_node(comp, aug->nodes[1]);
            ql_emit_bc_binary_op(comp->emit, op);
            compile_store_id(comp, pn_qstr(target));
            return;
        }
        if (!pn_is(target, PN_atom_expr_normal)) {
            compile_syntax_error(comp, target, QL_ERROR_TEXT("can't assign to expression"));
            return;
        }
        // The base and index are evaluated once: a.b += v, a[i] += v.
        ql_parse_node_struct_t *tp = pn_s(target);
        // The walk is that of compile_store_trailers, but the last step is a load followed by a
        // store, so the operands of the store have to be kept on the stack in between.
        compile_node(comp, tp->nodes[0]);
        ql_parse_node_t *trailers;
        size_t n = ql_parse_node_extract_list(&tp->nodes[1], PN_atom_expr_trailers, &trailers);
        for (size_t i = 0; i + 1 < n; i++) {
            compile_node(comp, trailers[i]);
        }
        ql_parse_node_t last = trailers[n - 1];
        if (pn_is(last, PN_trailer_period)) {
            qstr attr = pn_qstr(pn_s(last)->nodes[0]);
            // The load uses up the copy of the base. The stack goes base, base; base, old; base,
            // old, v; base, new. The rotation then gives new, base for the store.
            ql_emit_bc_dup_top(comp->emit);
            ql_emit_bc_attr(comp->emit, attr, QL_EMIT_ATTR_LOAD);
            compile_node(comp, aug->nodes[1]);
            ql_emit_bc_binary_op(comp->emit, op);
            ql_emit_bc_rot_two(comp->emit);
            ql_emit_bc_attr(comp->emit, attr, QL_EMIT_ATTR_STORE);
        } else if (pn_is(last, PN_trailer_bracket)) {
            compile_node(comp, pn_s(last)->nodes[0]);
            // Base and index are copied as a pair and the load uses up the copies. That leaves
            // base, index, old, then base, index, new, and the rotation puts new under the other
            // two for the store.
            ql_emit_bc_dup_top_two(comp->emit);
            ql_emit_bc_subscr(comp->emit, QL_EMIT_SUBSCR_LOAD);
            compile_node(comp, aug->nodes[1]);
            ql_emit_bc_binary_op(comp->emit, op);
            ql_emit_bc_rot_three(comp->emit);
            ql_emit_bc_subscr(comp->emit, QL_EMIT_SUBSCR_STORE);
        } else {
            compile_syntax_error(comp, target, QL_ERROR_TEXT("can't assign to expression"));
        }
        return;
    }
    if (pn_is(rhs, PN_expr_stmt_assign_list)) {
        // a = b = v: the value, then one store per target, left to right.
        ql_parse_node_struct_t *list = pn_s(rhs);
        size_t n = pn_n(rhs);
        // The list holds the later targets and, as its last node, the value. The first target is
        // not in it but in pns.
        compile_node(comp, list->nodes[n - 1]);
        ql_emit_bc_dup_top(comp->emit);
        compile_assign(comp, pns->nodes[0]);
        for (size_t i = 0; i + 1 < n; i++) {
            // Each store uses up one copy, so a copy is made before each target but the last,
            // which takes the original. For a = b = c = v, n is 3: v is copied for a, copied again
            // for b, and c takes what is left.
            if (i + 2 < n) {
                ql_emit_bc_dup_top(comp->emit);
            }
            compile_assign(comp, list->nodes[i]);
        }
        return;
    }
    // a, b = b, a swaps on the stack.
    ql_parse_node_t lhs = pns->nodes[0];
    // This holds for two plain items on each side, such as a, b = 1, 2 as well. No tuple is built.
    // A star on either side is ruled out because the number of values would then not be fixed.
    if (pn_is(lhs, PN_testlist_star_expr) && pn_is(rhs, PN_testlist_star_expr) && pn_n(lhs) == 2 && pn_n(rhs) == 2 &&
        !pn_is(pn_s(lhs)->nodes[0], PN_star_expr) && !pn_is(pn_s(lhs)->nodes[1], PN_star_expr) &&
        !pn_is(pn_s(rhs)->nodes[0], PN_star_expr) && !pn_is(pn_s(rhs)->nodes[1], PN_star_expr)) {
        compile_node(comp, pn_s(rhs)->nodes[0]);
        compile_node(comp, pn_s(rhs)->nodes[1]);
        // The second value is on top after both are compiled. Swapping them brings the first one
        // up, so that the targets are still stored from left to right.
        ql_emit_bc_rot_two(comp->emit);
        compile_assign(comp, pn_s(lhs)->nodes[0]);
        compile_assign(comp, pn_s(lhs)->nodes[1]);
        return;
    }
    compile_node(comp, rhs);
    // The value is compiled before the target, so in a[f()] = g() the call to g runs first.
    compile_assign(comp, lhs);
}

// ---- declarations -----------------------------------------------------------------------------

void compile_declare_global(compiler_t *comp, ql_parse_node_t pn, id_info_t *id) {
    // A name that is new to the scope is undecided, and a repeated global statement finds it
    // explicitly global already. Any other kind means that the name has been given another role in
    // this scope.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module's own entry for the name, if it has one by now, is marked too, so both scopes
    // agree on how the name is reached.
    id_info_t *module_id = scope_find_global(comp->scope_cur, id->qst);
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, ql_parse_node_t pn, id_info_t *id) {
    // A name that is already free was bound to an outer scope before, so repeating the declaration
    // is harmless and returns without an error.
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, QL_ERROR_TEXT("identifier redefined as nonlocal"));
        }
        return;
    }
    // The implicit global kind serves as a marker here. The search of the enclosing scopes changes
    // it when it finds a binding to close over; if it is still there afterwards, no enclosing
    // function has the name.
    id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(comp->scope_cur, id);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("no binding for nonlocal found"));
    }
}

static void compile_global_nonlocal(compiler_t *comp, ql_parse_node_struct_t *pns, bool is_global) {
    // The statement emits no code. It only settles the kinds of names, which stay in the scope for
    // the later passes; running it again would meet kinds already decided.
    if (comp->pass != QL_PASS_SCOPE) {
        return;
    }
    // The module has no function round it that could hold the binding, so the search is not even
    // started.
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    ql_parse_node_t *names;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], PN_name_list, &names);
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        bool added;
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, pn_qstr(names[i]), &added);
        if (is_global) {
            compile_declare_global(comp, (ql_parse_node_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (ql_parse_node_t)pns, id);
        }
    }
}

// ---- flow control -----------------------------------------------------------------------------

void compile_increase_except_level(compiler_t *comp, uint16_t label, int kind) {
    // Each call must be paired with compile_decrease_except_level on the way out. The level is how
    // many blocks are open at this point of the walk, and the scope records the deepest level
    // reached, which is the room its exception stack needs.
    ql_emit_bc_setup_block(comp->emit, label, kind);
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->e.exc_stack_size) {
        comp->scope_cur->e.exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    // The level drops in step with the END_FINALLY that closes the block. Were it left up, a later
    // break would count one block too many to unwind.
    comp->cur_except_level--;
    ql_emit_bc_end_finally(comp->emit);
}

static void compile_break_continue(compiler_t *comp, ql_parse_node_struct_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == COMPILE_NO_LABEL) {
        compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The difference is the number of blocks opened since the loop was entered, which the jump has
    // to leave on its way. In a loop entered at level 1, a break inside one try within it is at
    // level 2 and unwinds 2 - 1 = 1 block.
    ql_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

static void compile_if(compiler_t *comp, ql_parse_node_struct_t *pns) {
    uint16_t l_end = comp_next_label(comp);
    // The if and each elif: (test, body) pairs.
    ql_parse_node_t *elifs;
    // One loop serves the if and its elifs: index 0 is the if itself and index i is elif i - 1,
    // hence the test i <= n_elif.
    size_t n_elif = ql_parse_node_extract_list(&pns->nodes[2], PN_if_stmt_elif_list, &elifs);
    ql_parse_node_t pn_else = pns->nodes[3];
    for (size_t i = 0; i <= n_elif; i++) {
        ql_parse_node_t test = i == 0 ? pns->nodes[0] : pn_s(elifs[i - 1])->nodes[0];
        ql_parse_node_t body = i == 0 ? pns->nodes[1] : pn_s(elifs[i - 1])->nodes[1];
        // A branch that can't run is left out in each pass alike, so label numbers stay the same
        // from pass to pass.
        if (ql_parse_node_is_const_false(test)) {
            continue;
        }
        // Nothing after a test that is always true can be reached, so the remaining elifs and the
        // else are dropped. The end label must still be placed, because earlier branches may jump
        // to it.
        if (ql_parse_node_is_const_true(test)) {
            compile_node(comp, body);
            ql_emit_bc_label_assign(comp->emit, l_end);
            return;
        }
        uint16_t l_fail = comp_next_label(comp);
        compile_jump_if(comp, test, false, l_fail);
        compile_node(comp, body);
        // The jump is needed only when more code follows. After a last branch without an else,
        // l_fail and l_end fall on the same spot and the body can just run on.
        if (i < n_elif || !ql_parse_node_is_null(pn_else)) {
            ql_emit_bc_jump(comp->emit, l_end);
        }
        ql_emit_bc_label_assign(comp->emit, l_fail);
    }
    compile_node(comp, pn_else);
    ql_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_while(compiler_t *comp, ql_parse_node_struct_t *pns) {
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_state_t outer = loop_enter(comp, l_break, l_continue);
    // With a false constant the body and the test are left out, and only the else part is
    // compiled.
    if (!ql_parse_node_is_const_false(pns->nodes[0])) {
        uint16_t l_top = comp_next_label(comp);
        // The test sits at the bottom, so each round costs one conditional jump. The first entry
        // has to jump down to it, except when the test is known to be true.
        if (!ql_parse_node_is_const_true(pns->nodes[0])) {
            ql_emit_bc_jump(comp->emit, l_continue);
        }
        ql_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, pns->nodes[1]);
        ql_emit_bc_label_assign(comp->emit, l_continue);
        compile_jump_if(comp, pns->nodes[0], true, l_top);
    }
    // The outer targets are restored before the else part, because a break in there belongs to the
    // enclosing loop.
    loop_leave(comp, outer);
    compile_node(comp, pns->nodes[2]);
    // The label comes after the else part, so a break skips it while a test that fails runs into
    // it.
    ql_emit_bc_label_assign(comp->emit, l_break);
}

// for name in range(...) with 1 to 3 plain arguments (a non-zero
// small-int step): a counter on the stack instead of an iterator.
static bool compile_for_range(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t target = pns->nodes[0];
    ql_parse_node_t iter = pns->nodes[1];
    if (!ql_parse_node_is_id(target) || !pn_is(iter, PN_atom_expr_normal)) {
        return false;
    }
    ql_parse_node_struct_t *call = pn_s(iter);
    if (!ql_parse_node_is_id(call->nodes[0]) || pn_qstr(call->nodes[0]) != QL_QSTR_range ||
        !pn_is(call->nodes[1], PN_trailer_paren) || ql_parse_node_is_null(pn_s(call->nodes[1])->nodes[0])) {
        return false;
    }
    ql_parse_node_t *args;
    size_t n = ql_parse_node_extract_list(&pn_s(call->nodes[1])->nodes[0], PN_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // A star argument hides how many values there are, and a PN_argument node is not a plain
        // positional value, so these calls are left to range itself.
        if (pn_is(args[i], PN_arglist_star) || pn_is(args[i], PN_arglist_dbl_star) || pn_is(args[i], PN_argument)) {
            return false;
        }
    }
    // These are the defaults for a single argument: range(5) counts from 0 to 5 by 1. With two or
    // more arguments the first becomes the start and the second the end.
    ql_parse_node_t pn_start = ql_parse_node_new_small_int(0);
    ql_parse_node_t pn_end = args[0];
    ql_parse_node_t pn_step = ql_parse_node_new_small_int(1);
    if (n >= 2) {
        pn_start = args[0];
        pn_end = args[1];
    }
    if (n == 3) {
        pn_step = args[2];
        // The sign of the step chooses the comparison below, so it must be known now. A step of 0
        // goes to the real range, which raises the error at run time.
        if (!ql_parse_node_is_small_int(pn_step) || ql_parse_node_get_small_int(pn_step) == 0) {
            return false;
        }
    }
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_state_t outer = loop_enter(comp, l_break, l_continue);
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_entry = comp_next_label(comp);
    // A constant end is loaded afresh at each test. Another expression may have side effects or
    // change its value, so it is evaluated once and kept under the counter for the whole loop.
    bool end_on_stack = !ql_parse_node_is_small_int(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // The test comes before the first round, so with an empty range the body does not run and the
    // target name is not set.
    ql_emit_bc_jump(comp->emit, l_entry);
    ql_emit_bc_label_assign(comp->emit, l_top);
    // The name gets a copy and the counter stays on the stack, so assigning to the name in the
    // body does not change the number of rounds.
    ql_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, pn_qstr(target));
    compile_node(comp, pns->nodes[2]);
    // A continue lands on the step and not on the test; otherwise the counter would stand still.
    ql_emit_bc_label_assign(comp->emit, l_continue);
    compile_node(comp, pn_step);
    ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_INPLACE_ADD);
    ql_emit_bc_label_assign(comp->emit, l_entry);
    if (end_on_stack) {
        // The stack holds end, i. Copying the pair and swapping the copies gives end, i, i, end,
        // so the comparison uses up the upper two and leaves the loop's own pair in place.
        ql_emit_bc_dup_top_two(comp->emit);
        ql_emit_bc_rot_two(comp->emit);
    } else {
        ql_emit_bc_dup_top(comp->emit);
        compile_node(comp, pn_end);
    }
    // Counting down compares with > instead of <. For range(5, 0, -2) the counter is 5, 3 and 1,
    // and then -1 > 0 fails and ends the loop.
    bool step_down = ql_parse_node_get_small_int(pn_step) < 0;
    ql_emit_bc_binary_op(comp->emit, step_down ? QL_BINARY_OP_MORE : QL_BINARY_OP_LESS);
    ql_emit_bc_pop_jump_if(comp->emit, true, l_top);
    loop_leave(comp, outer);
    // The counter is left over after the loop, and below it the end if that was kept on the stack.
    size_t n_pop = end_on_stack ? 2 : 1;
    if (!ql_parse_node_is_null(pns->nodes[3])) {
        uint16_t l_end = comp_next_label(comp);
        for (size_t i = 0; i < n_pop; i++) {
            ql_emit_bc_pop_top(comp->emit);
        }
        compile_node(comp, pns->nodes[3]);
        ql_emit_bc_jump(comp->emit, l_end);
        // The fall-through path has popped the loop's values by now, but a break arrives with them
        // still there. The emitter's count is raised again so that the second set of pops starts
        // from the right depth.
        ql_emit_bc_adjust_stack_size(comp->emit, (int)n_pop);
        ql_emit_bc_label_assign(comp->emit, l_break);
        for (size_t i = 0; i < n_pop; i++) {
            ql_emit_bc_pop_top(comp->emit);
        }
        ql_emit_bc_label_assign(comp->emit, l_end);
    } else {
        // With no else part, a break and a normal end arrive with the same stack and can share the
        // pops.
        ql_emit_bc_label_assign(comp->emit, l_break);
        for (size_t i = 0; i < n_pop; i++) {
            ql_emit_bc_pop_top(comp->emit);
        }
    }
    return true;
}

// for_stmt: target, iterable, body, else.
static void compile_for(compiler_t *comp, ql_parse_node_struct_t *pns) {
    if (compile_for_range(comp, pns)) {
        return;
    }
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    // The break label lies beyond FOR_ITER_END, so a break has to get rid of the iterator by
    // itself. The flag in the label tells the emitter that it leaves such a loop; the range form
    // clears its own stack at its label and goes without.
    loop_state_t outer = loop_enter(comp, (uint16_t)(l_break | QL_EMIT_BREAK_FROM_FOR), l_continue);
    uint16_t l_end = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    ql_emit_bc_get_iter(comp->emit, true);
    ql_emit_bc_label_assign(comp->emit, l_continue);
    // While there are items, the next one is left on top of the stack for compile_assign; when
    // they run out, control goes to l_end.
    ql_emit_bc_for_iter(comp->emit, l_end);
    compile_assign(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[2]);
    ql_emit_bc_jump(comp->emit, l_continue);
    ql_emit_bc_label_assign(comp->emit, l_end);
    ql_emit_bc_for_iter_end(comp->emit);
    // As in compile_while, the else part belongs to the enclosing loop, and a break jumps past it.
    loop_leave(comp, outer);
    compile_node(comp, pns->nodes[3]);
    ql_emit_bc_label_assign(comp->emit, l_break);
}

// A finally body is entered with None (or an exception) above the block's
// level after a normal end, but with two values after a return or an
// unwinding jump (the value or target, and a small int): the body is
// counted from the deeper of the two, so its own values stay in the frame.
static void compile_finally_label(compiler_t *comp, uint16_t label) {
    ql_emit_bc_label_assign(comp->emit, label);
    // After a normal end the None is counted already, so one more slot makes up the deeper entry
    // of two values.
    ql_emit_bc_adjust_stack_size(comp->emit, 1);
}

static void compile_finally_end(compiler_t *comp) {
    // Takes back the extra slot from compile_finally_label, so the two calls must be paired.
    // END_FINALLY then starts from the single value of a normal end.
    ql_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_decrease_except_level(comp);
}

static void compile_try_except(compiler_t *comp, ql_parse_node_t body, size_t n_except, ql_parse_node_t *excepts,
                               ql_parse_node_t pn_else) {
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, QL_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, body);
    // A body that ends normally leaves the block and goes to the else part. That part is compiled
    // after the block is closed, so these clauses do not catch what it raises.
    ql_emit_bc_pop_except_jump(comp->emit, l_else);
    // The handler's entry stays set up while a clause runs (POP_EXCEPT_JUMP
    // or the END_FINALLY that re-raises takes it down), so blocks inside a
    // clause nest above it and a break or continue leaves it too.
    ql_emit_bc_label_assign(comp->emit, l_handler);
    ql_emit_bc_start_except_handler(comp->emit);
    for (size_t i = 0; i < n_except && !compile_failed(comp); i++) {
        ql_parse_node_struct_t *clause = pn_s(excepts[i]);
        // The clause's children are compiled directly, not the clause node itself, so its source
        // line is set here by hand.
        ql_emit_bc_set_source_line(comp->emit, clause->source_line);
        ql_parse_node_t pn_exc = clause->nodes[0];
        qstr name = QL_QSTRnull;
        uint16_t l_next = comp_next_label(comp);
        if (ql_parse_node_is_null(pn_exc)) {
            // A bare except takes whatever it is given, so a clause after it could not be reached.
            // It makes no test and no jump to l_next.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, excepts[i], QL_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            if (pn_is(pn_exc, PN_try_stmt_as_name)) {
                name = pn_qstr(pn_s(pn_exc)->nodes[1]);
                pn_exc = pn_s(pn_exc)->nodes[0];
            }
            // The match uses up the copy. The exception itself stays for the clause to store or
            // drop, or for the next clause to test.
            ql_emit_bc_dup_top(comp->emit);
            compile_node(comp, pn_exc);
            ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_EXCEPTION_MATCH);
            ql_emit_bc_pop_jump_if(comp->emit, false, l_next);
        }
        uint16_t l_finally = 0;
        if (name == QL_QSTRnull) {
            ql_emit_bc_pop_top(comp->emit);
        } else {
            compile_store_id(comp, name);
            // Only a named clause needs this inner finally block, which makes the cleanup of the
            // name run on return, break and exceptions as well.
            l_finally = comp_next_label(comp);
            compile_increase_except_level(comp, l_finally, QL_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, clause->nodes[1]);
        if (name != QL_QSTRnull) {
            // The name is unbound however the clause is left.
            ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            compile_finally_label(comp, l_finally);
            // The name is set to None before it is deleted, because the body may have deleted it
            // already and a second delete would raise.
            ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            compile_finally_end(comp);
        }
        // A clause that has run goes past the other clauses and the else part too.
        ql_emit_bc_pop_except_jump(comp->emit, l_end);
        ql_emit_bc_label_assign(comp->emit, l_next);
        // A clause that does not match leaves the exception on the stack
        // for the next one (the count went past it as the clause took it).
        ql_emit_bc_adjust_stack_size(comp->emit, 1);
    }
    compile_decrease_except_level(comp); // re-raises an exception no clause took
    ql_emit_bc_end_except_handler(comp->emit);
    ql_emit_bc_label_assign(comp->emit, l_else);
    compile_node(comp, pn_else);
    ql_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_try_finally(compiler_t *comp, ql_parse_node_t body, size_t n_except, ql_parse_node_t *excepts,
                                ql_parse_node_t pn_else, ql_parse_node_t pn_finally) {
    // The finally block is opened before the one for the except clauses, so it covers the body,
    // the clauses and the else part. An exception raised inside a clause still runs the finally
    // body.
    uint16_t l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, QL_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        compile_node(comp, body);
    } else {
        compile_try_except(comp, body, n_except, excepts, pn_else);
    }
    // None stands for a normal end: END_FINALLY finds no exception to raise again and no jump or
    // return to resume.
    ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    compile_finally_label(comp, l_finally);
    compile_node(comp, pn_finally);
    compile_finally_end(comp);
}

// try_stmt: body, then the except clauses with else and finally, or finally.
static void compile_try(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // The rest has one of three shapes: a finally alone, a node with the except list, else and
    // finally, or just the except clauses.
    ql_parse_node_t rest = pns->nodes[1];
    if (pn_is(rest, PN_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, QL_PARSE_NODE_NULL, pn_s(rest)->nodes[0]);
        return;
    }
    ql_parse_node_t pn_list = rest;
    ql_parse_node_t pn_else = QL_PARSE_NODE_NULL;
    ql_parse_node_t pn_finally = QL_PARSE_NODE_NULL;
    if (pn_is(rest, PN_try_stmt_except_and_more)) {
        pn_list = pn_s(rest)->nodes[0];
        pn_else = pn_s(rest)->nodes[1];
        pn_finally = pn_s(rest)->nodes[2];
    }
    ql_parse_node_t *excepts;
    // For a single clause the array may point at pn_list itself, so that variable has to stay
    // alive and unchanged until the calls below return.
    size_t n = ql_parse_node_extract_list(&pn_list, PN_try_stmt_except_list, &excepts);
    if (ql_parse_node_is_null(pn_finally)) {
        compile_try_except(comp, pns->nodes[0], n, excepts, pn_else);
    } else {
        compile_try_finally(comp, pns->nodes[0], n, excepts, pn_else, pn_s(pn_finally)->nodes[0]);
    }
}

// Handles one item per call and leaves the others to the recursion, so "with a, b:" compiles like
// two nested statements: b is cleaned up before a.
static void compile_with_items(compiler_t *comp, ql_parse_node_t *items, size_t n, ql_parse_node_t body) {
    ql_cstack_check();
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    ql_parse_node_t item = items[0];
    if (pn_is(item, PN_with_item)) {
        // The manager is evaluated before its block is set up, so a failure here is not passed to
        // its own cleanup. The store to the target comes after the setup, so a failure there is.
        compile_node(comp, pn_s(item)->nodes[0]);
        compile_increase_except_level(comp, l_end, QL_EMIT_SETUP_BLOCK_WITH);
        compile_assign(comp, pn_s(item)->nodes[1]);
    } else {
        compile_node(comp, item);
        compile_increase_except_level(comp, l_end, QL_EMIT_SETUP_BLOCK_WITH);
        // Without a target, the result of entering the manager is dropped, which leaves the stack
        // as the other branch does.
        ql_emit_bc_pop_top(comp->emit);
    }
    compile_with_items(comp, items + 1, n - 1, body);
    ql_emit_bc_with_cleanup(comp->emit, l_end); // None, the label, the cleanup
    compile_decrease_except_level(comp);
}

static void compile_with(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t *items;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], PN_with_stmt_list, &items);
    compile_with_items(comp, items, n, pns->nodes[1]);
}

// ---- definitions ------------------------------------------------------------------------------

static void compile_decorated(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t *decorators;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], PN_decorators, &decorators);
    size_t n_built_in = 0;
    // The decorators are evaluated from top to bottom and each leaves a callable on the stack. The
    // definition goes on top of them, and the calls at the end work downwards.
    for (size_t i = 0; i < n; i++) {
        ql_parse_node_struct_t *dec = pn_s(decorators[i]);
        ql_parse_node_t *names;
        size_t n_names = ql_parse_node_extract_list(&dec->nodes[0], PN_dotted_name, &names);
        if (pn_qstr(names[0]) == QL_QSTR_quillon) {
            // Built in, no code: it selects the emitter, and bytecode is the only one.
            if (n_names != 2 || pn_qstr(names[1]) != QL_QSTR_bytecode || !ql_parse_node_is_null(dec->nodes[1])) {
                compile_syntax_error(comp, decorators[i], QL_ERROR_TEXT("invalid quillon decorator"));
                return;
            }
            // A built-in decorator leaves nothing on the stack, so it must not be counted for a
            // call. Of three decorators with one built in, 3 - 1 = 2 calls are emitted.
            n_built_in++;
            continue;
        }
        compile_load_id(comp, pn_qstr(names[0]));
        for (size_t j = 1; j < n_names; j++) {
            ql_emit_bc_attr(comp->emit, pn_qstr(names[j]), QL_EMIT_ATTR_LOAD);
        }
        // With parentheses the decorator expression is itself a call, and its result is the
        // callable to apply; a bare name is applied as it is.
        if (!ql_parse_node_is_null(dec->nodes[1])) {
            compile_trailer_call(comp, pn_s(dec->nodes[1])->nodes[0], false, 0);
        }
    }
    ql_parse_node_t body = pns->nodes[1];
    qstr name;
    if (pn_is(body, PN_funcdef)) {
        // The compile functions leave the new object on the stack and hand back its name without
        // binding it, so the decorators can be applied first.
        name = compile_funcdef(comp, pn_s(body), false);
    } else if (pn_is(body, PN_classdef)) {
        name = compile_classdef(comp, pn_s(body));
    } else { // async_funcdef
        name = compile_funcdef(comp, pn_s(pn_s(body)->nodes[0]), true);
    }
    // Each call takes the object on top as its one argument and replaces it and the callable below
    // with the result. The decorator nearest the definition is thus applied first.
    for (size_t i = n_built_in; i < n; i++) {
        ql_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

static void compile_async_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t inner = pns->nodes[0];
    // An async def may stand in any scope, so it is dealt with before the test for an async
    // function.
    if (pn_is(inner, PN_funcdef)) {
        compile_store_id(comp, compile_funcdef(comp, pn_s(inner), true));
        return;
    }
    if (!(comp->scope_cur->e.scope_flags & QL_SCOPE_FLAG_ASYNC)) {
        compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (pn_is(inner, PN_for_stmt)) {
        compile_async_for(comp, pn_s(inner));
    } else {
        ql_parse_node_struct_t *with = pn_s(inner);
        ql_parse_node_t *items;
        size_t n = ql_parse_node_extract_list(&with->nodes[0], PN_with_stmt_list, &items);
        compile_async_with_items(comp, items, n, with->nodes[1]);
    }
}

// Compiles the node if its kind is a statement and returns true, even when an error was recorded.
// False means only that the kind is not handled here and no code was emitted for it.
bool compile_stmt_node(compiler_t *comp, ql_parse_node_struct_t *pns, size_t kind) {
    ql_parse_node_t pn = (ql_parse_node_t)pns;
    switch (kind) {
        case PN_file_input_2:
        case PN_suite_block_stmts:
        case PN_simple_stmt_2:
            compile_generic_all_nodes(comp, pn);
            break;
        case PN_expr_stmt:
            compile_expr_stmt(comp, pns);
            break;
        case PN_del_stmt:
            compile_delete(comp, pns->nodes[0]);
            break;
        case PN_pass_stmt:
            break;
        case PN_break_stmt:
            compile_break_continue(comp, pns, true);
            break;
        case PN_continue_stmt:
            compile_break_continue(comp, pns, false);
            break;
        case PN_return_stmt:
            // This looks at the innermost scope alone, so a return directly in a class body is
            // refused even if the class is inside a function.
            if (!scope_kind_is_function_like(comp->scope_cur->kind)) {
                compile_syntax_error(comp, pn, QL_ERROR_TEXT("'return' outside function"));
                break;
            }
            if (ql_parse_node_is_null(pns->nodes[0])) {
                ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            } else {
                compile_node(comp, pns->nodes[0]);
            }
            ql_emit_bc_return_value(comp->emit);
            break;
        case PN_yield_stmt:
            compile_node(comp, pns->nodes[0]);
            // A yield is an expression that gives the value sent in; as a statement it has no use
            // for it.
            ql_emit_bc_pop_top(comp->emit);
            break;
        case PN_raise_stmt: {
            ql_parse_node_t arg = pns->nodes[0];
            if (ql_parse_node_is_null(arg)) {
                ql_emit_bc_raise_varargs(comp->emit, 0);
            } else if (pn_is(arg, PN_raise_stmt_arg)) {
                // For "raise X from Y" the exception goes on the stack first and its cause on top,
                // and the 2 tells the emitter that both are there.
                compile_node(comp, pn_s(arg)->nodes[0]);
                compile_node(comp, pn_s(arg)->nodes[1]);
                ql_emit_bc_raise_varargs(comp->emit, 2);
            } else {
                compile_node(comp, arg);
                ql_emit_bc_raise_varargs(comp->emit, 1);
            }
            break;
        }
        case PN_import_name:
            compile_import_name(comp, pns);
            break;
        case PN_import_from:
            compile_import_from(comp, pns);
            break;
        case PN_global_stmt:
            compile_global_nonlocal(comp, pns, true);
            break;
        case PN_nonlocal_stmt:
            compile_global_nonlocal(comp, pns, false);
            break;
        case PN_assert_stmt: {
            if (QL_STATE_VM(ql_optimise_value) != 0) {
                break; // optimised away, message and all
            }
            uint16_t l_ok = comp_next_label(comp);
            // The message is compiled on the failing path only, so its side effects do not happen
            // when the test holds.
            compile_jump_if(comp, pns->nodes[0], true, l_ok);
            ql_emit_bc_load_global(comp->emit, QL_QSTR_AssertionError, QL_EMIT_IDOP_GLOBAL_GLOBAL);
            // With a message the class is called to make an instance; without one the class itself
            // is raised.
            if (!ql_parse_node_is_null(pns->nodes[1])) {
                compile_node(comp, pns->nodes[1]);
                ql_emit_bc_call_function(comp->emit, 1, 0, 0);
            }
            ql_emit_bc_raise_varargs(comp->emit, 1);
            ql_emit_bc_label_assign(comp->emit, l_ok);
            break;
        }
        case PN_async_stmt:
            compile_async_stmt(comp, pns);
            break;
        case PN_if_stmt:
            compile_if(comp, pns);
            break;
        case PN_while_stmt:
            compile_while(comp, pns);
            break;
        case PN_for_stmt:
            compile_for(comp, pns);
            break;
        case PN_try_stmt:
            compile_try(comp, pns);
            break;
        case PN_with_stmt:
            compile_with(comp, pns);
            break;
        case PN_funcdef:
            compile_store_id(comp, compile_funcdef(comp, pns, false));
            break;
        case PN_classdef:
            compile_store_id(comp, compile_classdef(comp, pns));
            break;
        case PN_decorated:
            compile_decorated(comp, pns);
            break;
        default:
            return false;
    }
    return true;
}
