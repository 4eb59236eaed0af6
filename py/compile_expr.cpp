// Expressions: operators, displays, calls, trailers, yields and the node
// dispatch that every walk goes through.
#include "py/compile_state.h"

#include "py/cstack.h"
#include "py/bc.h"
#include "py/obj.h"

// Turns the expression part of the parse tree into calls on the bytecode emitter, in the order a
// stack machine needs: operands first, then the operation that consumes them. compile_node is the
// way in; it emits leaves itself, offers other nodes to compile_stmt_node and then
// compile_expr_node, and otherwise walks the children in order. The helpers call back into
// compile_node for each operand, so nesting in the source becomes recursion here. All of them
// share the compiler state, with its current scope, pass, emitter and line. Errors go through
// compile_syntax_error, after which a helper returns early, and several loops test compile_failed
// before continuing.
static void compile_tuple_items(compiler_t *comp, ql_parse_node_t *nodes, size_t n, int build_kind) {
    for (size_t i = 0; i < n; i++) {
        // A starred item ends the display at once, so [a, *b] is an error. Call arguments such as
        // f(*b) are a different node kind, PN_arglist_star, and never come through here.
        if (pn_is(nodes[i], PN_star_expr)) {
            compile_syntax_error(comp, nodes[i], QL_ERROR_TEXT("*x must be assignment target"));
            return;
        }
        compile_node(comp, nodes[i]);
    }
    // The build takes n values off the stack, so each item above must have pushed exactly one.
    ql_emit_bc_build(comp->emit, n, build_kind);
}

// A list node as a tuple of its items.
static void compile_as_tuple(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_tuple_items(comp, pns->nodes, pn_n((ql_parse_node_t)pns), QL_EMIT_BUILD_TUPLE);
}

// The fallback for node kinds that need no code of their own. Children are compiled in source
// order, and the walk stops at the first error.
void compile_generic_all_nodes(compiler_t *comp, ql_parse_node_t pn) {
    ql_parse_node_struct_t *pns = pn_s(pn);
    size_t n = pn_n(pn);
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        compile_node(comp, pns->nodes[i]);
    }
}

// Emits a test that jumps to label when the truth of pn equals cond and falls through otherwise.
// Unlike compile_and_or it leaves no value on the stack, which is why conditions use it instead of
// compiling the expression and testing the result.
void compile_jump_if(compiler_t *comp, ql_parse_node_t pn, bool cond, uint16_t label) {
    ql_cstack_check();
    // A constant needs no run-time test: a false constant with cond false becomes a plain jump,
    // and with cond true it emits nothing because the jump can never be taken.
    if (ql_parse_node_is_const_false(pn)) {
        if (!cond) {
            ql_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ql_parse_node_is_const_true(pn)) {
        if (cond) {
            ql_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (pn_is(pn, PN_or_test) || pn_is(pn, PN_and_test)) {
        ql_parse_node_struct_t *pns = pn_s(pn);
        size_t n = pn_n(pn);
        // "or" jumping on true (and "and" on false) takes the jump from any
        // operand; otherwise the last operand decides.
        bool any_decides = pn_is(pn, PN_or_test) == cond;
        if (any_decides) {
            for (size_t i = 0; i < n; i++) {
                compile_jump_if(comp, pns->nodes[i], cond, label);
            }
        } else {
            // Here a single operand can settle the test the other way. For "a or b" with cond
            // false, a true a goes to l_skip, which is the fall-through point, and only if a was
            // false does b decide whether to jump to label.
            uint16_t l_skip = comp_next_label(comp);
            for (size_t i = 0; i + 1 < n; i++) {
                compile_jump_if(comp, pns->nodes[i], !cond, l_skip);
            }
            compile_jump_if(comp, pns->nodes[n - 1], cond, label);
            ql_emit_bc_label_assign(comp->emit, l_skip);
        }
        return;
    }
    // "not" costs no instruction in a condition; the operand is tested for the opposite truth
    // value, and nested negations cancel out.
    if (pn_is(pn, PN_not_test_2)) {
        compile_jump_if(comp, pn_s(pn)->nodes[0], !cond, label);
        return;
    }
    // Any other expression is evaluated to a value, which the jump pops whether or not it is
    // taken.
    compile_node(comp, pn);
    ql_emit_bc_pop_jump_if(comp->emit, cond, label);
}

// Compiles "name := value". Only a plain identifier can be the target, so attributes and
// subscripts are refused before anything is emitted.
static void compile_namedexpr(compiler_t *comp, ql_parse_node_t pn_name, ql_parse_node_t pn_value) {
    if (!ql_parse_node_is_id(pn_name)) {
        compile_syntax_error(comp, pn_name, QL_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_value);
    // The store below consumes one copy; the other stays on the stack as the value of the whole
    // expression.
    ql_emit_bc_dup_top(comp->emit);
    qstr target = pn_qstr(pn_name);
    scope_t *scope = comp->scope_cur;
    // The range test relies on the comprehension kinds being consecutive in scope_kind_t, from
    // SCOPE_LIST_COMP to SCOPE_GEN_EXPR. A new kind placed between them would be treated as a
    // comprehension.
    bool in_comprehension = scope->kind >= SCOPE_LIST_COMP && scope->kind <= SCOPE_GEN_EXPR;
    // Identifier kinds are settled in the scope pass alone; in later passes compile_store_id below
    // works with the kind chosen here.
    if (comp->pass == QL_PASS_SCOPE && in_comprehension) {
        // The target lives in the enclosing scope.
        id_info_t *outer = compile_id_for_modification(scope->parent, target);
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, target, &added);
        if (outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            // A "global x" in the enclosing scope carries over, so the comprehension stores to the
            // same global variable.
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else if (scope->parent->parent == nullptr) {
            // A parent without a parent is the outermost scope, whose names are globals, so the
            // target is declared global rather than closed over.
            compile_declare_global(comp, pn_name, id);
        } else {
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                id->kind = ID_INFO_KIND_UNDECIDED; // read before: to be closed over now
            }
            compile_declare_nonlocal(comp, pn_name, id);
        }
    }
    compile_store_id(comp, target);
}

// Compiles the arguments of a call whose callee is already on the stack. Positional values are
// pushed first, then two slots for each keyword, then the star bitmap if there is one. For f(a,
// *b, k=1) this gives n_positional 2, n_keyword 1 and a bitmap of 2, as *b is argument 1.
// n_extra_positional counts values the caller has already pushed.
void compile_trailer_call(compiler_t *comp, ql_parse_node_t pn_args, bool is_method, size_t n_extra_positional) {
    ql_parse_node_t *args;
    size_t n_args = ql_parse_node_extract_list(&pn_args, PN_arglist, &args);
    size_t n_positional = n_extra_positional;
    size_t n_keyword = 0;
    unsigned star_flags = 0;
    ql_uint_t star_args = 0;
    for (size_t i = 0; i < n_args; i++) {
        ql_parse_node_t arg = args[i];
        if (pn_is(arg, PN_arglist_star)) {
            if (star_flags & QL_EMIT_STAR_FLAG_DOUBLE) {
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("* arg after **"));
                return;
            }
            // The call expects every positional value below the keyword
            // pairs; f(a=1, *b) would pass them crossed.
            if (n_keyword > 0) {
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            if (i >= 30) { // the bitmap is a small integer
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= QL_EMIT_STAR_FLAG_SINGLE;
            // Bit i marks argument i as an iterable to unpack. The limit above is on the position
            // of a starred argument, not on the number of arguments, so the highest bit that can
            // be set is bit 29.
            star_args |= (ql_uint_t)1 << i;
            compile_node(comp, pn_s(arg)->nodes[0]);
            n_positional++;
        } else if (pn_is(arg, PN_arglist_dbl_star)) {
            star_flags |= QL_EMIT_STAR_FLAG_DOUBLE;
            // A "**" mapping is passed as a keyword pair whose name is null. Counting it in
            // n_keyword keeps the rule of two stack slots per keyword.
            ql_emit_bc_load_null(comp->emit);
            compile_node(comp, pn_s(arg)->nodes[0]);
            n_keyword++;
        } else if (pn_is(arg, PN_argument) && pn_is(pn_s(arg)->nodes[1], PN_argument_3)) {
            // "f(x := 1)" assigns x and passes the value by position. The value sits one level
            // deeper, inside the PN_argument_3 node.
            compile_namedexpr(comp, pn_s(arg)->nodes[0], pn_s(pn_s(arg)->nodes[1])->nodes[0]);
            n_positional++;
        } else if (pn_is(arg, PN_argument) && pn_is(pn_s(arg)->nodes[1], PN_comp_for)) {
            // A bare generator argument, as in f(x for x in y), has the element in its first child
            // and the comp_for in its second, the same layout compile_testlist_comp passes on, so
            // the argument node can be handed over as it is.
            compile_comprehension(comp, pn_s(arg), SCOPE_GEN_EXPR);
            n_positional++;
        } else if (pn_is(arg, PN_argument)) {
            ql_parse_node_t pn_id = pn_s(arg)->nodes[0];
            if (!ql_parse_node_is_id(pn_id)) {
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            // The keyword name is pushed as a string constant under its value; it is not looked up
            // as a variable.
            ql_emit_bc_load_const_str(comp->emit, pn_qstr(pn_id));
            compile_node(comp, pn_s(arg)->nodes[1]);
            n_keyword++;
        } else {
            if (star_flags & QL_EMIT_STAR_FLAG_DOUBLE) {
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (n_keyword > 0) {
                compile_syntax_error(comp, arg, QL_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            compile_node(comp, arg);
            n_positional++;
        }
    }
    // The bitmap goes on top of all arguments, and only when a star flag tells the call to expect
    // it. A call with just "**d" still pushes one, with the value 0.
    if (star_flags != 0) {
        ql_emit_bc_load_const_small_int(comp->emit, (ql_int_t)star_args);
    }
    // The method form must follow a load_method, which leaves a method and its self slot on the
    // stack; the function form expects a single callable there.
    if (is_method) {
        ql_emit_bc_call_method(comp->emit, n_positional, n_keyword, star_flags);
    } else {
        ql_emit_bc_call_function(comp->emit, n_positional, n_keyword, star_flags);
    }
}

// Compiles one index. A plain expression leaves its value; a slice pushes start, stop and perhaps
// step, and builds a slice object from those two or three values. Omitted start and stop become
// None, so x[:5] builds from None and 5.
static void compile_subscript(compiler_t *comp, ql_parse_node_t pn) {
    if (!pn_is(pn, PN_subscript_2) && !pn_is(pn, PN_subscript_3)) {
        compile_node(comp, pn);
        return;
    }
    ql_parse_node_struct_t *pns = pn_s(pn);
    if (pn_is(pn, PN_subscript_2)) {
        compile_node(comp, pns->nodes[0]);
        // The part after the first colon is a node of its own with the stop as its first child.
        // Moving pns to it lets slices with and without a start share the code below.
        pns = pn_s(pns->nodes[1]);
    } else {
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    }
    ql_parse_node_t stop = pns->nodes[0];
    size_t n = 2;
    if (ql_parse_node_is_null(stop)) {
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    } else if (pn_is(stop, PN_subscript_3c)) { // "::step"
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
        // "x[::]" has no step either, so n stays 2 and the slice is built from two None values.
        if (!ql_parse_node_is_null(pn_s(stop)->nodes[0])) {
            compile_node(comp, pn_s(stop)->nodes[0]);
            n = 3;
        }
    } else if (pn_is(stop, PN_subscript_3d)) { // ":stop:step"
        compile_node(comp, pn_s(stop)->nodes[0]);
        // The step is wrapped in one more node, which is present even when nothing follows the
        // second colon. "x[1:2:]" therefore gives a null step and a two-value slice.
        ql_parse_node_t step = pn_s(pn_s(stop)->nodes[1])->nodes[0];
        if (!ql_parse_node_is_null(step)) {
            compile_node(comp, step);
            n = 3;
        }
    } else {
        compile_node(comp, stop);
    }
    ql_emit_bc_build(comp->emit, n, QL_EMIT_BUILD_SLICE);
}

// Applies one trailer to the object on top of the stack and leaves the result in its place: a call
// result, an item or an attribute. Because of this, a chain like a.b[0] needs only one call per
// trailer.
static void compile_trailer(compiler_t *comp, ql_parse_node_t pn) {
    ql_parse_node_struct_t *pns = pn_s(pn);
    switch (pn_kind(pn)) {
        case PN_trailer_paren:
            compile_trailer_call(comp, pns->nodes[0], false, 0);
            break;
        case PN_trailer_bracket:
            // With several indices, as in x[1, 2:3], each is compiled on its own so that slices
            // work among them, and the tuple of all of them becomes the single key.
            if (pn_is(pns->nodes[0], PN_subscriptlist)) {
                ql_parse_node_struct_t *list = pn_s(pns->nodes[0]);
                size_t n = pn_n(pns->nodes[0]);
                for (size_t i = 0; i < n; i++) {
                    compile_subscript(comp, list->nodes[i]);
                }
                ql_emit_bc_build(comp->emit, n, QL_EMIT_BUILD_TUPLE);
            } else {
                compile_subscript(comp, pns->nodes[0]);
            }
            ql_emit_bc_subscr(comp->emit, QL_EMIT_SUBSCR_LOAD);
            break;
        default: // trailer_period
            ql_emit_bc_attr(comp->emit, pn_qstr(pns->nodes[0]), QL_EMIT_ATTR_LOAD);
            break;
    }
}

// The trailers of an atom_expr as an array.
static size_t trailers_of(ql_parse_node_t *pn_trailers, ql_parse_node_t **trailers) {
    return ql_parse_node_extract_list(pn_trailers, PN_atom_expr_trailers, trailers);
}

// super() in a function: __class__ and the first parameter are passed.
// Returns the index of the first trailer still to compile, or 0 when the
// expression is not super().
static size_t compile_super_call(compiler_t *comp, ql_parse_node_t *trailers, size_t n) {
    const scope_t *scope = comp->scope_cur;
    compile_load_id(comp, QL_QSTR___class__);
    scope = comp->scope_cur; // the load may have grown the identifiers
    const id_info_t *self = nullptr;
    // The first identifier flagged as a parameter is taken, whatever it is called, so the method
    // need not name it "self".
    for (size_t i = 0; i < scope->e.id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self = &scope->id_info[i];
            break;
        }
    }
    if (self == nullptr) {
        compile_syntax_error(comp, trailers[0], QL_ERROR_TEXT("super() can't find self"));
        // Returning n leaves the caller's loop no trailers to compile after the error.
        return n;
    }
    compile_load_id(comp, self->qst);
    // "super().name(args)" is joined into one load of the method from the class and instance just
    // pushed, followed by a method call, with no separate call of super. It uses up three
    // trailers: the empty parentheses, the name and the argument list.
    if (n >= 3 && pn_is(trailers[1], PN_trailer_period) && pn_is(trailers[2], PN_trailer_paren)) {
        ql_emit_bc_load_method(comp->emit, pn_qstr(pn_s(trailers[1])->nodes[0]), true);
        compile_trailer_call(comp, pn_s(trailers[2])->nodes[0], true, 0);
        return 3;
    }
    // In other uses, such as super().x, super is called as an ordinary function with the two
    // values pushed above, and the remaining trailers apply to its result.
    ql_emit_bc_call_function(comp->emit, 2, 0, 0);
    return 1;
}

// OrderedDict({k: v, ...}): the items go into the new dictionary in the
// order written, instead of through a plain dict first.  Returns the
// number of items, or -1 when the argument is not a dictionary display.
static int ordered_dict_items(ql_parse_node_t pn_arg, ql_parse_node_t *first, ql_parse_node_t **rest, size_t *n_rest) {
    // Anything but a brace display, such as OrderedDict(x), is left to the ordinary call path.
    if (!pn_is(pn_arg, PN_atom_brace)) {
        return -1;
    }
    ql_parse_node_t pn = pn_s(pn_arg)->nodes[0];
    *n_rest = 0;
    *first = pn;
    if (ql_parse_node_is_null(pn)) {
        // "OrderedDict({})" counts as zero items, so the caller emits just the empty call.
        return 0;
    }
    if (pn_is(pn, PN_dictorsetmaker_item)) {
        return 1;
    }
    if (!pn_is(pn, PN_dictorsetmaker) || !pn_is(pn_s(pn)->nodes[0], PN_dictorsetmaker_item) ||
        !pn_is(pn_s(pn)->nodes[1], PN_dictorsetmaker_list)) {
        // Sets and dictionary comprehensions end up here, since they lack the first key-value pair
        // or the list of further items.
        return -1;
    }
    *first = pn_s(pn)->nodes[0];
    *n_rest = ql_parse_node_extract_list(&pn_s(pn_s(pn)->nodes[1])->nodes[0], PN_dictorsetmaker_list2, rest);
    for (size_t i = 0; i < *n_rest; i++) {
        if (!pn_is((*rest)[i], PN_dictorsetmaker_item)) {
            // A display that mixes pairs and plain values is handed back, and the ordinary path
            // then reports the error in compile_atom_brace.
            return -1;
        }
    }
    // The first pair is kept apart from the rest in the tree: {a: 1, b: 2, c: 3} has n_rest 2 and
    // returns 3.
    return (int)(1 + *n_rest);
}

// Expects the OrderedDict callable on the stack. When it returns false nothing has been emitted,
// so the caller can still compile the same argument as a normal call.
static bool compile_ordered_dict_call(compiler_t *comp, ql_parse_node_t pn_args) {
    ql_parse_node_t first;
    ql_parse_node_t *rest = nullptr;
    size_t n_rest;
    int n = ordered_dict_items(pn_args, &first, &rest, &n_rest);
    if (n < 0) {
        return false;
    }
    // Calling without arguments leaves the new dictionary on the stack, where each store_map below
    // adds one pair to it and keeps it in place for the next.
    ql_emit_bc_call_function(comp->emit, 0, 0, 0);
    for (int i = 0; i < n; i++) {
        compile_node(comp, i == 0 ? first : rest[i - 1]); // value, then key
        ql_emit_bc_store_map(comp->emit);
    }
    return true;
}

// Compiles the base object and then its trailers from left to right, each working on the result of
// the one before. Two calls get special treatment first, and i then starts after the trailers they
// have used.
static void compile_atom_expr_normal(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    if (ql_parse_node_is_null(pns->nodes[1])) {
        return;
    }
    ql_parse_node_t *trailers;
    size_t n = trailers_of(&pns->nodes[1], &trailers);
    size_t i = 0;
    // Only a call without arguments directly in a function scope is special. super(A, self) is
    // compiled like any other call, as is super() in a lambda or comprehension scope.
    if (comp->scope_cur->kind == SCOPE_FUNCTION && ql_parse_node_is_id(pns->nodes[0]) &&
        pn_qstr(pns->nodes[0]) == QL_QSTR_super && pn_is(trailers[0], PN_trailer_paren) &&
        ql_parse_node_is_null(pn_s(trailers[0])->nodes[0])) {
        i = compile_super_call(comp, trailers, n);
    } else if (ql_parse_node_is_id(pns->nodes[0]) && pn_qstr(pns->nodes[0]) == QL_QSTR_OrderedDict &&
               pn_is(trailers[0], PN_trailer_paren) && compile_ordered_dict_call(comp, pn_s(trailers[0])->nodes[0])) {
        // Only the argument list has been used, so OrderedDict({...}).keys() goes on with its
        // second trailer.
        i = 1;
    }
    for (; i < n && !compile_failed(comp); i++) {
        // An attribute that is called at once is loaded as a method, which avoids creating a bound
        // method object. In a.b.c(1), ".b" is a plain attribute load, while ".c" and "(1)" are
        // taken together and the extra i++ skips the parentheses.
        if (i + 1 < n && pn_is(trailers[i], PN_trailer_period) && pn_is(trailers[i + 1], PN_trailer_paren)) {
            ql_emit_bc_load_method(comp->emit, pn_qstr(pn_s(trailers[i])->nodes[0]), false);
            compile_trailer_call(comp, pn_s(trailers[i + 1])->nodes[0], true, 0);
            i++;
        } else {
            compile_trailer(comp, trailers[i]);
        }
    }
}

// Shared by yield and await. Module, class and comprehension scopes are refused, even when they
// sit inside a function, because only the current scope is examined.
static bool scope_allows_yield(const compiler_t *comp) {
    return comp->scope_cur->kind == SCOPE_FUNCTION || comp->scope_cur->kind == SCOPE_LAMBDA;
}

// Calls the named method, without arguments, on the object on top of the stack and delegates to
// the iterator of its result. What the delegation returns is left on the stack for the caller.
void compile_await_object_method(compiler_t *comp, qstr method) {
    ql_emit_bc_load_method(comp->emit, method, false);
    ql_emit_bc_call_method(comp->emit, 0, 0, 0);
    ql_emit_bc_get_iter(comp->emit, false);
    // The None is the first value sent into the iterator; a yield-from needs both the iterator and
    // a value to send on the stack.
    ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_FROM);
}

// Whatever form is used, one value is left on the stack when the generator resumes: the value sent
// in for a plain yield, or the result of the inner iterator for "yield from".
void compile_yield_expr(compiler_t *comp, ql_parse_node_struct_t *pns) {
    if (!scope_allows_yield(comp)) {
        compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("'yield' outside function"));
        return;
    }
    ql_parse_node_t arg = pns->nodes[0];
    if (ql_parse_node_is_null(arg)) {
        // A bare "yield" still has to yield something, so it yields None.
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
        ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_VALUE);
    } else if (pn_is(arg, PN_yield_arg_from)) {
        if (comp->scope_cur->e.scope_flags & QL_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, pn_s(arg)->nodes[0]);
        ql_emit_bc_get_iter(comp->emit, false);
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
        ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_VALUE);
    }
}

// Children alternate between operands and operators, so "a < b" has 3 and "a < b < c" has 5. Only
// the longer form needs the label and the stack work that keep each middle operand evaluated once.
static void compile_comparison(compiler_t *comp, ql_parse_node_struct_t *pns) {
    size_t n = pn_n((ql_parse_node_t)pns);
    bool chained = n > 3;
    uint16_t l_fail = chained ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // If another comparison follows, the right operand is kept for it. The stack goes from a b
        // to a b b and then to b a b, so the operator uses up a and b and leaves the saved b under
        // its result.
        if (i + 2 < n) {
            ql_emit_bc_dup_top(comp->emit);
            ql_emit_bc_rot_three(comp->emit);
        }
        ql_parse_node_t op = pns->nodes[i];
        int bin_op;
        if (ql_parse_node_is_token(op)) {
            size_t tok = ql_parse_node_leaf_arg(op);
            // The subtraction relies on the comparison tokens and the binary operators being
            // declared in the same order, starting at LESS. "in" is picked out by itself.
            bin_op = tok == QL_TOKEN_KW_IN ? QL_BINARY_OP_IN : QL_BINARY_OP_LESS + (int)(tok - QL_TOKEN_OP_LESS);
        } else if (pn_is(op, PN_comp_op_not_in)) {
            bin_op = QL_EMIT_BINARY_OP_NOT_IN;
        } else { // comp_op_is, with or without "not"
            bin_op = ql_parse_node_is_null(pn_s(op)->nodes[0]) ? QL_BINARY_OP_IS : QL_EMIT_BINARY_OP_IS_NOT;
        }
        ql_emit_bc_binary_op(comp->emit, bin_op);
        // A false result stays on the stack and ends the chain; a true one is popped, which leaves
        // the saved operand as the left side of the next comparison.
        if (i + 2 < n) {
            ql_emit_bc_jump_if_or_pop(comp->emit, false, l_fail);
        }
    }
    if (chained) {
        uint16_t l_end = comp_next_label(comp);
        // The last comparison leaves just its result, so the normal path has to jump over the
        // clean-up below.
        ql_emit_bc_jump(comp->emit, l_end);
        ql_emit_bc_label_assign(comp->emit, l_fail);
        // On arrival at l_fail the stack holds the saved operand and the false result, one entry
        // more than the emitter has counted on the normal path. After the correction, rot_two and
        // pop_top drop the operand and keep the result, so both paths meet at the same depth.
        ql_emit_bc_adjust_stack_size(comp->emit, 1);
        ql_emit_bc_rot_two(comp->emit);
        ql_emit_bc_pop_top(comp->emit);
        ql_emit_bc_label_assign(comp->emit, l_end);
    }
}

// Operands separated by operator tokens (shifts, arithmetic, terms) or by
// nothing (|, ^, & chains: the operator follows from the rule).
static void compile_binary_chain(compiler_t *comp, ql_parse_node_struct_t *pns, int fixed_op) {
    size_t n = pn_n((ql_parse_node_t)pns);
    compile_node(comp, pns->nodes[0]);
    // With a fixed operator every child is an operand. The value -1 means that operators sit
    // between the operands as token nodes.
    if (fixed_op >= 0) {
        for (size_t i = 1; i < n; i++) {
            compile_node(comp, pns->nodes[i]);
            ql_emit_bc_binary_op(comp->emit, fixed_op);
        }
        return;
    }
    // Each operation is applied as soon as its right operand is ready, which makes the chain
    // left-associative: 7 - 2 + 1 is computed as 5 + 1.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = ql_parse_node_leaf_arg(pns->nodes[i]);
        // The operator is found by offset, so the tokens from PIPE onwards must be declared in the
        // same order as the binary operators from OR onwards.
        ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_OR + (int)(tok - QL_TOKEN_OP_PIPE));
    }
}

// Handles what stands inside parentheses or brackets. One element followed by a comp_for is a
// comprehension in the given scope kind; everything else is a list of items for the given
// container.
static void compile_testlist_comp(compiler_t *comp, ql_parse_node_t pn, int build_kind, scope_kind_t comp_kind) {
    if (pn_is(pn, PN_testlist_comp)) {
        ql_parse_node_struct_t *pns = pn_s(pn);
        if (pn_n(pn) == 2 && pn_is(pns->nodes[1], PN_comp_for)) {
            compile_comprehension(comp, pns, comp_kind);
        } else {
            compile_tuple_items(comp, pns->nodes, pn_n(pn), build_kind);
        }
        return;
    }
    compile_tuple_items(comp, &pn, 1, build_kind); // "[x]"
}

// Tells dictionaries from sets by the shape of the node: nothing at all is an empty dictionary,
// and otherwise the first element decides for the whole display.
static void compile_atom_brace(compiler_t *comp, ql_parse_node_t pn) {
    if (ql_parse_node_is_null(pn)) {
        ql_emit_bc_build(comp->emit, 0, QL_EMIT_BUILD_MAP);
        return;
    }
    if (pn_is(pn, PN_dictorsetmaker_item)) {
        // The map has to be on the stack before the pair is compiled, because store_map adds the
        // two values on top to the map beneath them.
        ql_emit_bc_build(comp->emit, 1, QL_EMIT_BUILD_MAP);
        compile_node(comp, pn);
        ql_emit_bc_store_map(comp->emit);
        return;
    }
    if (!pn_is(pn, PN_dictorsetmaker)) {
        compile_tuple_items(comp, &pn, 1, QL_EMIT_BUILD_SET);
        return;
    }
    ql_parse_node_struct_t *pns = pn_s(pn);
    bool is_dict = pn_is(pns->nodes[0], PN_dictorsetmaker_item);
    if (pn_is(pns->nodes[1], PN_comp_for)) {
        compile_comprehension(comp, pns, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    ql_parse_node_t *rest;
    size_t n = ql_parse_node_extract_list(&pn_s(pns->nodes[1])->nodes[0], PN_dictorsetmaker_list2, &rest);
    if (is_dict) {
        // A dictionary is created first and filled pair by pair, so the stack stays shallow
        // however many pairs there are. A set does the opposite: all its values are pushed, and
        // the build at the end collects them.
        ql_emit_bc_build(comp->emit, 1 + n, QL_EMIT_BUILD_MAP);
        compile_node(comp, pns->nodes[0]);
        ql_emit_bc_store_map(comp->emit);
    } else if (pn_is(pns->nodes[0], PN_star_expr)) {
        compile_syntax_error(comp, pns->nodes[0], QL_ERROR_TEXT("*x must be assignment target"));
        return;
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        bool is_key_value = pn_is(rest[i], PN_dictorsetmaker_item);
        // The first element has fixed the type, so {1: 2, 3} fails at the 3, and {1, 2: 3} fails
        // at the pair in the check that follows.
        if (is_dict && !is_key_value) {
            compile_syntax_error(comp, rest[i], QL_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && is_key_value) {
            compile_syntax_error(comp, rest[i], QL_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        if (pn_is(rest[i], PN_star_expr)) {
            compile_syntax_error(comp, rest[i], QL_ERROR_TEXT("*x must be assignment target"));
            return;
        }
        compile_node(comp, rest[i]);
        if (is_dict) {
            ql_emit_bc_store_map(comp->emit);
        }
    }
    if (!is_dict) {
        // The count is one more than n because the first value is stored apart from the rest in
        // the tree.
        ql_emit_bc_build(comp->emit, 1 + n, QL_EMIT_BUILD_SET);
    }
}

// Compiles "and" and "or" for their value, which is the operand that decided and not a plain True
// or False. The jump keeps the operand when its truth equals cond and pops it otherwise, so
// exactly one value is left at l_end. For 0 or 5, the 0 is popped and 5 remains.
static void compile_and_or(compiler_t *comp, ql_parse_node_struct_t *pns, bool cond) {
    uint16_t l_end = comp_next_label(comp);
    size_t n = pn_n((ql_parse_node_t)pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns->nodes[i]);
        ql_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    ql_emit_bc_label_assign(comp->emit, l_end);
}

// Emits code for the expression kinds and returns true. For any other kind it returns false with
// nothing emitted, so compile_node can go on to its fallback.
bool compile_expr_node(compiler_t *comp, ql_parse_node_struct_t *pns, size_t kind) {
    ql_parse_node_t pn = (ql_parse_node_t)pns;
    switch (kind) {
        case PN_or_test:
            compile_and_or(comp, pns, true);
            break;
        case PN_and_test:
            compile_and_or(comp, pns, false);
            break;
        case PN_not_test_2:
            compile_node(comp, pns->nodes[0]);
            ql_emit_bc_unary_op(comp->emit, QL_UNARY_OP_NOT);
            break;
        case PN_comparison:
            compile_comparison(comp, pns);
            break;
        case PN_star_expr:
            compile_syntax_error(comp, pn, QL_ERROR_TEXT("*x must be assignment target"));
            break;
        case PN_expr:
            compile_binary_chain(comp, pns, QL_BINARY_OP_OR);
            break;
        case PN_xor_expr:
            compile_binary_chain(comp, pns, QL_BINARY_OP_XOR);
            break;
        case PN_and_expr:
            compile_binary_chain(comp, pns, QL_BINARY_OP_AND);
            break;
        case PN_shift_expr:
        case PN_arith_expr:
        case PN_term:
            compile_binary_chain(comp, pns, -1);
            break;
        case PN_factor_2: {
            compile_node(comp, pns->nodes[1]);
            // The operator is the first child and the operand the second. A token that is neither
            // plus nor minus is taken as inversion.
            size_t tok = ql_parse_node_leaf_arg(pns->nodes[0]);
            ql_emit_bc_unary_op(comp->emit, tok == QL_TOKEN_OP_PLUS    ? QL_UNARY_OP_POSITIVE
                                            : tok == QL_TOKEN_OP_MINUS ? QL_UNARY_OP_NEGATIVE
                                                                       : QL_UNARY_OP_INVERT);
            break;
        }
        case PN_power:
            compile_node(comp, pns->nodes[0]);
            compile_node(comp, pns->nodes[1]);
            ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_POWER);
            break;
        case PN_atom_expr_await:
            if (!scope_allows_yield(comp)) {
                compile_syntax_error(comp, pn, QL_ERROR_TEXT("'await' outside function"));
                break;
            }
            // The operand is compiled together with its trailers, so "await f(x)" makes the call
            // first and then awaits what it returned. The result of __await__ is delegated to
            // directly, without the get_iter step that compile_await_object_method uses.
            compile_atom_expr_normal(comp, pns);
            ql_emit_bc_load_method(comp->emit, QL_QSTR___await__, false);
            ql_emit_bc_call_method(comp->emit, 0, 0, 0);
            ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_FROM);
            break;
        case PN_atom_expr_normal:
            compile_atom_expr_normal(comp, pns);
            break;
        case PN_atom_paren:
            // Empty parentheses have no child to look at, so the empty tuple is built here.
            if (ql_parse_node_is_null(pns->nodes[0])) {
                ql_emit_bc_build(comp->emit, 0, QL_EMIT_BUILD_TUPLE);
            } else {
                compile_testlist_comp(comp, pns->nodes[0], QL_EMIT_BUILD_TUPLE, SCOPE_GEN_EXPR);
            }
            break;
        case PN_atom_bracket:
            if (ql_parse_node_is_null(pns->nodes[0])) {
                ql_emit_bc_build(comp->emit, 0, QL_EMIT_BUILD_LIST);
            } else {
                compile_testlist_comp(comp, pns->nodes[0], QL_EMIT_BUILD_LIST, SCOPE_LIST_COMP);
            }
            break;
        case PN_atom_brace:
            compile_atom_brace(comp, pns->nodes[0]);
            break;
        case PN_trailer_paren:
        case PN_trailer_bracket:
        case PN_trailer_period:
            compile_trailer(comp, pn);
            break;
        case PN_subscriptlist:
        case PN_testlist:
        case PN_testlist_star_expr:
        case PN_testlist_comp:
            compile_as_tuple(comp, pns);
            break;
        case PN_subscript_2:
            compile_subscript(comp, pn);
            break;
        case PN_subscript_3:
            compile_subscript(comp, pn);
            break;
        case PN_dictorsetmaker_item: // the value before the key
            compile_node(comp, pns->nodes[1]);
            compile_node(comp, pns->nodes[0]);
            break;
        case PN_namedexpr_test:
            compile_namedexpr(comp, pns->nodes[0], pns->nodes[1]);
            break;
        // The first child is the value for the true case; the second holds the condition and then
        // the else value. The condition is emitted first although it is written in the middle, and
        // only one of the two values is evaluated.
        case PN_test_if_expr: {
            ql_parse_node_struct_t *pns_else = pn_s(pns->nodes[1]);
            uint16_t l_fail = comp_next_label(comp);
            uint16_t l_end = comp_next_label(comp);
            compile_jump_if(comp, pns_else->nodes[0], false, l_fail);
            compile_node(comp, pns->nodes[0]);
            ql_emit_bc_jump(comp->emit, l_end);
            ql_emit_bc_label_assign(comp->emit, l_fail);
            ql_emit_bc_adjust_stack_size(comp->emit, -1); // the true branch's value
            compile_node(comp, pns_else->nodes[1]);
            ql_emit_bc_label_assign(comp->emit, l_end);
            break;
        }
        case PN_lambdef:
        case PN_lambdef_nocond:
            compile_lambdef(comp, pns);
            break;
        case PN_yield_expr:
            compile_yield_expr(comp, pns);
            break;
        case PN_const_object:
            // The child slot of this node holds an object and not a parse node, so it must not
            // reach compile_node or the generic walk.
            ql_emit_bc_load_const_obj(comp->emit, (ql_obj_t)pns->nodes[0]);
            break;
        default:
            return false;
    }
    return true;
}

// The tree is walked by recursion, so nesting is bounded by the C stack:
// too deep a source raises the recursion error here (and in the other
// walks that call themselves) instead of overflowing it.
void compile_node(compiler_t *comp, ql_parse_node_t pn) {
    ql_cstack_check();
    // Optional parts of the grammar are null nodes and emit nothing. A caller that needs a value
    // on the stack has to push its own default, as compile_yield_expr does with None.
    if (ql_parse_node_is_null(pn)) {
        return;
    }
    if (ql_parse_node_is_small_int(pn)) {
        ql_emit_bc_load_const_small_int(comp->emit, ql_parse_node_get_small_int(pn));
        return;
    }
    if (ql_parse_node_is_leaf(pn)) {
        uintptr_t arg = ql_parse_node_leaf_arg(pn);
        switch (ql_parse_node_leaf_kind(pn)) {
            case QL_PARSE_NODE_ID:
                compile_load_id(comp, (qstr)arg);
                break;
            case QL_PARSE_NODE_STRING:
                ql_emit_bc_load_const_str(comp->emit, (qstr)arg);
                break;
            default: // a token: None, True, False, "..." (a NEWLINE is nothing)
                if (arg != QL_TOKEN_NEWLINE) {
                    ql_emit_bc_load_const_tok(comp->emit, (int)arg);
                }
                break;
        }
        return;
    }
    ql_parse_node_struct_t *pns = pn_s(pn);
    // The line is set before any child is compiled, so that the code emitted for this node is
    // attributed to the line where the node starts.
    ql_emit_bc_set_source_line(comp->emit, pns->source_line);
    size_t outer_line = comp->cur_line;
    comp->cur_line = pns->source_line;
    size_t kind = pn_kind(pn);
    // Statements are tried first, then expressions, and the first of the two to return true has
    // handled the node. Only a kind that both decline has its children compiled one after another.
    if (!compile_stmt_node(comp, pns, kind) && !compile_expr_node(comp, pns, kind)) {
        compile_generic_all_nodes(comp, pn);
    }
    // Children may have been on other lines; restoring the value gives the parent its own line
    // back for the rest of its work.
    comp->cur_line = outer_line;
}
