// The driver: scopes, passes, module tables, and the scope-level walks
// (function, lambda, class and comprehension bodies and their creation).
#include "py/compile.h"

#include <string.h>

#include "py/bc.h"
#include "py/compile_state.h"
#include "py/cstack.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- errors and names -------------------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, ql_parse_node_t pn, ql_rom_error_text_t msg) {
    // The first error is kept and later ones are dropped, since a walk may go on for a while after
    // failing and report consequences of the first.
    if (compile_failed(comp)) {
        return;
    }
    // Only struct nodes carry a source line; for a leaf the line being compiled is the nearest
    // known.
    comp->compile_error_line = ql_parse_node_is_struct(pn) ? pn_s(pn)->source_line : comp->cur_line;
    comp->compile_error = ql_obj_new_exception_msg(&ql_type_SyntaxError, msg);
}

// Marks a name as bound in this scope. In a function-like scope an implicit global becomes a
// local, so for "x = x + 1" the load first records x as an implicit global and the store then
// turns it into a local for both uses. A name already declared global, local, cell or free keeps
// its kind.
id_info_t *compile_id_for_modification(scope_t *scope, qstr qst) {
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, qst, &added);
    if (added) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    }
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = scope_kind_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

enum compile_id_op_t : uint8_t { ID_OP_LOAD, ID_OP_STORE, ID_OP_DELETE };

using emit_local_fn = void (*)(emit_t *, qstr, size_t, int);
using emit_global_fn = void (*)(emit_t *, qstr, int);
// Both tables are indexed by compile_id_op_t and must keep its order: load, store, delete.
static const emit_local_fn id_op_local[] = {ql_emit_bc_load_local, ql_emit_bc_store_local, ql_emit_bc_delete_local};
static const emit_global_fn id_op_global[] = {ql_emit_bc_load_global, ql_emit_bc_store_global,
                                              ql_emit_bc_delete_global};

static void compile_id_op(compiler_t *comp, qstr qst, compile_id_op_t op) {
    // Nothing is emitted in the scope pass, because a later assignment in the same scope can still
    // change what kind of name this is.
    if (comp->pass == QL_PASS_SCOPE) {
        if (op != ID_OP_LOAD) {
            compile_id_for_modification(comp->scope_cur, qst);
        } else {
            bool added;
            id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, &added);
            if (added) {
                id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
            }
        }
        return;
    }
    // The result is used unchecked: the scope pass has entered every name it met. A walk must
    // therefore visit the same names in each pass, or this lookup has nothing to find.
    const id_info_t *id = scope_find(comp->scope_cur, qst);
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            id_op_global[op](comp->emit, qst, QL_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            id_op_local[op](comp->emit, qst, id->local_num, QL_EMIT_IDOP_LOCAL_FAST);
            break;
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            // A cell or free slot holds a cell, so the value is reached through it. LOCAL_FAST on
            // the same slot would give the cell itself, which closure creation makes use of.
            id_op_local[op](comp->emit, qst, id->local_num, QL_EMIT_IDOP_LOCAL_DEREF);
            break;
        default: // implicit globals, assigned or not
            id_op_global[op](comp->emit, qst, QL_EMIT_IDOP_GLOBAL_NAME);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_LOAD); }
void compile_store_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_STORE); }
void compile_delete_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_DELETE); }

// ---- module tables ----------------------------------------------------------------------------

// Both module tables are lists in first-use order (the order that qstr and
// object operands index; the source file is qstr 0), each found through an
// open-addressing index of positions + 1 by hash, so a module with
// thousands of names or constants is not searched from the start for each.
struct table_index_t {
    uint32_t *slots; // 0: empty
    size_t alloc;    // a power of two above twice the entries, or 0
};

// Zero-initialised, this is an empty pair of tables. The arrays are working storage for one
// compilation: tables_fill_context copies their contents out, and ql_compile_to_raw_code frees
// them on success and failure alike.
struct compile_tables_t {
    uint16_t *qstrs;
    size_t qstrs_len;
    size_t qstrs_alloc;
    table_index_t qstr_index;
    ql_obj_t *consts;
    size_t consts_len;
    size_t consts_alloc;
    table_index_t const_index;
};

static size_t index_slot(const table_index_t *index, uint32_t hash) {
    // The multiplication wraps at 32 bits and spreads nearby hashes, the shift drops the low eight
    // bits, and the mask works because alloc is a power of two. With alloc 16, hash 1 lands in
    // slot 9 and hash 2 in slot 3.
    return (hash * 0x9E3779B1u >> 8) & (index->alloc - 1);
}

// The entry for hash that matches (its position), or SIZE_MAX.
template <typename Matches>
static size_t index_find(const table_index_t *index, uint32_t hash, Matches matches) {
    // No slots exist before the first insertion, and the mask in index_slot would be meaningless
    // for an alloc of 0.
    if (index->alloc == 0) {
        return SIZE_MAX;
    }
    // Linear probing, wrapping at the end. It stops because index_add keeps at least half of the
    // slots empty. A slot stores no hash, so matches has to compare the real table entry.
    for (size_t slot = index_slot(index, hash);; slot = (slot + 1) & (index->alloc - 1)) {
        uint32_t entry = index->slots[slot];
        if (entry == 0) {
            return SIZE_MAX;
        }
        if (matches(entry - 1)) {
            return entry - 1;
        }
    }
}

static void index_insert(table_index_t *index, uint32_t hash, size_t pos) {
    size_t slot = index_slot(index, hash);
    while (index->slots[slot] != 0) {
        slot = (slot + 1) & (index->alloc - 1);
    }
    index->slots[slot] = (uint32_t)(pos + 1);
}

// Position pos (of len entries) was just appended.
template <typename HashOf>
static void index_add(table_index_t *index, size_t pos, size_t len, HashOf hash_of) {
    // The eighth entry still fits 16 slots; the ninth makes 18 > 16 and doubles them to 32.
    // Entries arrive one at a time, so a single doubling is enough.
    if (len * 2 <= index->alloc) {
        index_insert(index, hash_of(pos), pos);
        return;
    }
    size_t alloc = index->alloc == 0 ? 16 : index->alloc * 2;
    m_del(uint32_t, index->slots, index->alloc);
    index->slots = m_new(uint32_t, alloc);
    index->alloc = alloc;
    memset(index->slots, 0, alloc * sizeof(uint32_t));
    // Slot numbers depend on alloc, so every entry is placed again. The loop runs to len and thus
    // covers the newly appended pos as well.
    for (size_t i = 0; i < len; i++) {
        index_insert(index, hash_of(i), i);
    }
}

static void index_free(table_index_t *index) { m_del(uint32_t, index->slots, index->alloc); }

static size_t tables_use_qstr(void *ctx, qstr qst) {
    compile_tables_t *tables = static_cast<compile_tables_t *>(ctx);
    // The qstr number serves as its own hash. index_add below must hash the same way, or entries
    // would not be found again.
    size_t pos = index_find(&tables->qstr_index, qst, [&](size_t i) { return tables->qstrs[i] == qst; });
    if (pos != SIZE_MAX) {
        return pos;
    }
    if (tables->qstrs_len == tables->qstrs_alloc) {
        size_t alloc = tables->qstrs_alloc * 2 + 8;
        tables->qstrs = m_renew(uint16_t, tables->qstrs, alloc);
        tables->qstrs_alloc = alloc;
    }
    pos = tables->qstrs_len++;
    tables->qstrs[pos] = (uint16_t)qst;
    index_add(&tables->qstr_index, pos, tables->qstrs_len, [&](size_t i) { return (uint32_t)tables->qstrs[i]; });
    return pos;
}

// A NaN finds itself too, bit for bit.
bool ql_compile_same_constant(ql_obj_t a, ql_obj_t b) {
    if (a == b) {
        return true;
    }
    // Tested before equality because 1, 1.0 and True compare equal in Python; sharing one entry
    // would make a program that writes True load 1.
    if (ql_obj_get_type(a) != ql_obj_get_type(b)) {
        return false;
    }
    if (ql_obj_is_float(a) || ql_obj_get_type(a) == &ql_type_float) {
        ql_float_t fa = ql_obj_get_float(a);
        ql_float_t fb = ql_obj_get_float(b);
        // Comparing bits keeps 0.0 and -0.0 apart, although they are equal as numbers.
        return memcmp(&fa, &fb, sizeof(fa)) == 0;
    }
    if (ql_obj_get_type(a) == &ql_type_tuple) {
        return false; // element types matter too; tuples are rare enough to keep apart
    }
    return ql_obj_equal(a, b);
}

// Constants that are the same constant compare equal and so hash alike;
// the type goes in as well, as 1, 1.0 and True are rarely all present.
static uint32_t const_hash(ql_obj_t obj) {
    return (uint32_t)ql_obj_small_int_value(ql_obj_hash(obj)) ^ (uint32_t)(uintptr_t)ql_obj_get_type(obj);
}

static size_t tables_use_const_obj(void *ctx, ql_obj_t obj) {
    compile_tables_t *tables = static_cast<compile_tables_t *>(ctx);
    // A tuple matches only when it is the very same object, so two equal tuples written in the
    // source take two entries.
    size_t pos = index_find(&tables->const_index, const_hash(obj),
                            [&](size_t i) { return ql_compile_same_constant(tables->consts[i], obj); });
    if (pos != SIZE_MAX) {
        return pos;
    }
    if (tables->consts_len == tables->consts_alloc) {
        size_t alloc = tables->consts_alloc * 2 + 4;
        tables->consts = m_renew(ql_obj_t, tables->consts, alloc);
        tables->consts_alloc = alloc;
    }
    pos = tables->consts_len++;
    tables->consts[pos] = obj;
    index_add(&tables->const_index, pos, tables->consts_len, [&](size_t i) { return const_hash(tables->consts[i]); });
    return pos;
}

// Both tables in one allocation, qstrs first, rounded to whole words.
static void tables_fill_context(compile_tables_t *tables, ql_module_context_t *context) {
    size_t n_qstr = tables->qstrs_len;
    size_t n_obj = tables->consts_len;
    const ql_obj_t *items = tables->consts;
    // With 8-byte objects, 3 qstrs take 6 bytes and one word, and 5 qstrs take 10 bytes and two
    // words. The object table after them thus starts on an object boundary.
    size_t qstr_words = (n_qstr * sizeof(uint16_t) + sizeof(ql_obj_t) - 1) / sizeof(ql_obj_t);
    ql_obj_t *block = m_new(ql_obj_t, qstr_words + n_obj);
    uint16_t *qstr_table = (uint16_t *)block;
    memcpy(qstr_table, tables->qstrs, n_qstr * sizeof(uint16_t));
    // Without constants the source pointer is null, which memcpy does not allow even for a length
    // of 0.
    if (n_obj > 0) {
        memcpy(block + qstr_words, items, n_obj * sizeof(ql_obj_t));
    }
    context->qstr_table = qstr_table;
    // Points into the same block as qstr_table, so it can't be freed or resized separately.
    context->obj_table = block + qstr_words;
}

// ---- scopes -----------------------------------------------------------------------------------

scope_t *compile_scope_new(compiler_t *comp, scope_kind_t kind, ql_parse_node_t pn) {
    scope_t *scope = scope_new(kind, pn);
    // The scope being walked is the parent, or null for the module scope. Appending at the tail
    // puts a parent before its children, which the closure check in compile_all_scopes depends on.
    scope->parent = comp->scope_cur;
    if (comp->scope_tail == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

scope_t *compile_scope_of(compiler_t *comp, ql_parse_node_struct_t *pns, size_t extra_index, scope_kind_t kind) {
    // The scope is made once, in the scope pass, and parked in a spare child of its own parse
    // node. Later passes pick it up from there, so the parse tree must stay alive until the last
    // pass.
    if (comp->pass == QL_PASS_SCOPE) {
        pns->nodes[extra_index] = (ql_parse_node_t)compile_scope_new(comp, kind, (ql_parse_node_t)pns);
    }
    return (scope_t *)pns->nodes[extra_index];
}

// Pushes the cells the new function needs and creates it as a closure, or as a plain function when
// it needs none. The defaults must already be on the stack. During the scope pass this_scope has
// not been walked and has no names yet, so the choice is only right from the stack-size pass on.
void compile_close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                      size_t n_kw_defaults) {
    if (n_kw_defaults > 0) {
        this_scope->e.scope_flags |= QL_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->e.num_def_pos_args = (uint16_t)n_pos_defaults;
    size_t n_free = 0;
    scope_t *cur = comp->scope_cur;
    // Module names are globals, so there is nothing in a module scope to capture.
    if (cur->kind != SCOPE_MODULE) {
        // In the order of the enclosing scope, as the free slots are numbered.
        for (size_t i = 0; i < cur->e.id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->e.id_info_len; j++) {
                const id_info_t *inner = &this_scope->id_info[j];
                if (inner->kind == ID_INFO_KIND_FREE && inner->qst == id->qst) {
                    // LOCAL_FAST pushes the cell itself, not its contents, so the inner function
                    // shares the variable. If the outer scope has a and then b, they are pushed in
                    // that order even when the inner one used b first.
                    ql_emit_bc_load_local(comp->emit, id->qst, id->local_num, QL_EMIT_IDOP_LOCAL_FAST);
                    n_free++;
                }
            }
        }
    }
    bool has_defaults = n_pos_defaults > 0 || n_kw_defaults > 0;
    if (n_free == 0) {
        ql_emit_bc_make_function(comp->emit, this_scope->e.raw_code, has_defaults);
    } else {
        ql_emit_bc_make_closure(comp->emit, this_scope->e.raw_code, n_free, has_defaults);
    }
}

// ---- parameters -------------------------------------------------------------------------------

struct param_kinds_t {
    // Node kinds of one parameter grammar. Passing them in lets def and lambda share the same
    // walks.
    size_t list, name, star, dbl_star;
};
static constexpr param_kinds_t typed_params = {PN_typedargslist, PN_typedargslist_name, PN_typedargslist_star,
                                               PN_typedargslist_dbl_star};
static constexpr param_kinds_t lambda_params = {PN_varargslist, PN_varargslist_name, PN_varargslist_star,
                                                PN_varargslist_dbl_star};

// Scope pass: the parameter becomes a local with its flags.
static void compile_register_param(compiler_t *comp, ql_parse_node_t pn, const param_kinds_t *kinds) {
    scope_t *scope = comp->scope_cur;
    // Nothing may follow the ** parameter, so once its flag is set any further parameter is an
    // error.
    if (scope->e.scope_flags & QL_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name = QL_QSTRnull;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // A bare identifier or a node with an annotation or default. For "def f(a, *, b, **k)" a
    // counts as positional and b as keyword-only, while * and **k are counted in neither.
    bool counted = ql_parse_node_is_id(pn) || pn_kind(pn) == kinds->name;
    if (counted) {
        name = ql_parse_node_is_id(pn) ? pn_qstr(pn) : pn_qstr(pn_s(pn)->nodes[0]);
        if (comp->have_star) {
            scope->e.num_kwonly_args++;
        } else {
            scope->e.num_pos_args++;
        }
    } else if (pn_kind(pn) == kinds->star) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, QL_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        ql_parse_node_t pn_name = pn_s(pn)->nodes[0];
        // A bare * still sets have_star, but has no variable: name stays null and the function
        // returns below without adding a local.
        if (!ql_parse_node_is_null(pn_name)) {
            if (pn_is(pn_name, PN_tfpdef)) {
                pn_name = pn_s(pn_name)->nodes[0];
            }
            scope->e.scope_flags |= QL_SCOPE_FLAG_VARARGS;
            name = pn_qstr(pn_name);
            flags |= ID_FLAG_IS_STAR_PARAM;
        }
    } else {
        scope->e.scope_flags |= QL_SCOPE_FLAG_VARKEYWORDS;
        name = pn_qstr(pn_s(pn)->nodes[0]);
        flags |= ID_FLAG_IS_DBL_STAR_PARAM;
    }
    if (name == QL_QSTRnull) {
        return;
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, name, &added);
    // Parameters are registered before the body is walked, so a name that is already there can
    // only be an earlier parameter.
    if (!added) {
        compile_syntax_error(comp, pn, QL_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_register_params(compiler_t *comp, ql_parse_node_t pn_params, const param_kinds_t *kinds) {
    comp->have_star = false;
    ql_parse_node_t *nodes;
    size_t n = ql_parse_node_extract_list(&pn_params, kinds->list, &nodes);
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        compile_register_param(comp, nodes[i], kinds);
    }
}

// Defaults of one parameter, in the creating scope: positional ones are
// left on the stack, keyword-only ones go into a dictionary that follows
// the positional tuple (or null).
static void compile_param_default(compiler_t *comp, ql_parse_node_t pn, const param_kinds_t *kinds) {
    if (!ql_parse_node_is_id(pn) && pn_kind(pn) == kinds->star) {
        comp->have_star = true;
        return;
    }
    if (!ql_parse_node_is_id(pn) && pn_kind(pn) == kinds->dbl_star) {
        return;
    }
    ql_parse_node_t pn_id = pn;
    ql_parse_node_t pn_equal = QL_PARSE_NODE_NULL;
    if (!ql_parse_node_is_id(pn)) {
        pn_id = pn_s(pn)->nodes[0];
        // A def parameter has its annotation as child 1 and the default as child 2; a lambda
        // parameter has no annotation, so the default is child 1.
        pn_equal = pn_s(pn)->nodes[kinds->name == PN_typedargslist_name ? 2 : 1];
    }
    if (ql_parse_node_is_null(pn_equal)) {
        // The ordering rule ends at the star: "def f(a=1, b)" is rejected, while "def f(*, a=1,
        // b)" is allowed.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, QL_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params++;
        compile_node(comp, pn_equal);
        return;
    }
    // The first keyword-only default closes the positional group. For "def f(a=1, *, b=2)" the
    // code loads 1, builds a tuple of one, builds a map, then loads 2 and 'b' and stores the pair.
    // With no positional defaults a null takes the tuple's place.
    if (++comp->num_dict_params == 1) {
        if (comp->num_default_params > 0) {
            ql_emit_bc_build(comp->emit, comp->num_default_params, QL_EMIT_BUILD_TUPLE);
        } else {
            ql_emit_bc_load_null(comp->emit);
        }
        ql_emit_bc_build(comp->emit, 0, QL_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_equal);
    ql_emit_bc_load_const_str(comp->emit, pn_qstr(pn_id));
    ql_emit_bc_store_map(comp->emit);
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ql_parse_node_t pn_params,
                                    const param_kinds_t *kinds) {
    // A default can hold a lambda, which comes back here.
    bool outer_have_star = comp->have_star;
    uint16_t outer_num_dict_params = comp->num_dict_params;
    uint16_t outer_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    ql_parse_node_t *nodes;
    size_t n = ql_parse_node_extract_list(&pn_params, kinds->list, &nodes);
    for (size_t i = 0; i < n && !compile_failed(comp); i++) {
        compile_param_default(comp, nodes[i], kinds);
    }
    if (!compile_failed(comp)) {
        // Defaults always travel as a pair, so positional ones alone get their tuple here and a
        // null for the dictionary. With keyword-only defaults compile_param_default has already
        // built both.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            ql_emit_bc_build(comp->emit, comp->num_default_params, QL_EMIT_BUILD_TUPLE);
            ql_emit_bc_load_null(comp->emit);
        }
        compile_close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    // Put back on failure too, so an enclosing default list carries on with its own counts.
    comp->have_star = outer_have_star;
    comp->num_dict_params = outer_num_dict_params;
    comp->num_default_params = outer_num_default_params;
}

// funcdef: name, parameters, return annotation, body, scope.
qstr compile_funcdef(compiler_t *comp, ql_parse_node_struct_t *pns, bool is_async) {
    scope_t *scope = compile_scope_of(comp, pns, 4, SCOPE_FUNCTION);
    if (is_async && comp->pass == QL_PASS_SCOPE) {
        // Set before the body is walked, so an async function is a generator even if it contains
        // no yield or await.
        scope->e.scope_flags |= QL_SCOPE_FLAG_GENERATOR | QL_SCOPE_FLAG_ASYNC;
    }
    compile_funcdef_lambdef(comp, scope, pns->nodes[1], &typed_params);
    return scope->e.simple_name;
}

// lambdef: parameters, body, scope.
void compile_lambdef(compiler_t *comp, ql_parse_node_struct_t *pns) {
    scope_t *scope = compile_scope_of(comp, pns, 2, SCOPE_LAMBDA);
    compile_funcdef_lambdef(comp, scope, pns->nodes[0], &lambda_params);
}

// classdef: name, bases, body, scope.
qstr compile_classdef(compiler_t *comp, ql_parse_node_struct_t *pns) {
    scope_t *scope = compile_scope_of(comp, pns, 3, SCOPE_CLASS);
    // A class statement becomes a call of the class builder with the body function, the name and
    // then the bases. The 2 passed to compile_trailer_call counts the two arguments already
    // pushed: "class C(B)" calls with the body, 'C' and B.
    ql_emit_bc_load_build_class(comp->emit);
    compile_close_over_variables_etc(comp, scope, 0, 0);
    ql_emit_bc_load_const_str(comp->emit, scope->e.simple_name);
    ql_parse_node_t bases = pns->nodes[1];
    if (pn_is(bases, PN_classdef_2)) {
        bases = QL_PARSE_NODE_NULL; // "class C():"
    }
    compile_trailer_call(comp, bases, false, 2);
    return scope->e.simple_name;
}

// pns: the element expression, then the comp_for whose extra child holds
// the scope.
void compile_comprehension(compiler_t *comp, ql_parse_node_struct_t *pns, scope_kind_t kind) {
    ql_parse_node_struct_t *pns_comp_for = pn_s(pns->nodes[1]);
    // The scope is kept in the comp_for node rather than in pns, in the same way as
    // compile_scope_of does it.
    if (comp->pass == QL_PASS_SCOPE) {
        pns_comp_for->nodes[3] = (ql_parse_node_t)compile_scope_new(comp, kind, (ql_parse_node_t)pns);
    }
    scope_t *scope = (scope_t *)pns_comp_for->nodes[3];
    compile_close_over_variables_etc(comp, scope, 0, 0);
    // Compiled while the enclosing scope is current, so its names resolve there, and passed as the
    // comprehension function's one argument. Inner iterables are compiled inside the new scope.
    compile_node(comp, pns_comp_for->nodes[1]); // the outermost iterable, evaluated here
    if (kind == SCOPE_GEN_EXPR) {
        // Taking the iterator now means a generator expression over something not iterable fails
        // where it is created, not at the first item.
        ql_emit_bc_get_iter(comp->emit, false);
    }
    ql_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// Emits one for loop and recurses for each nested one. The caller must have put the iterator on
// the stack; the loop ends at l_end when it runs out.
void compile_scope_comp_iter(compiler_t *comp, ql_parse_node_struct_t *pns_comp_for, ql_parse_node_t pn_inner_expr,
                             int for_depth) {
    ql_cstack_check();
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    ql_emit_bc_label_assign(comp->emit, l_top);
    ql_emit_bc_for_iter(comp->emit, l_end);
    compile_assign(comp, pns_comp_for->nodes[0]);
    ql_parse_node_t pn_iter = pns_comp_for->nodes[2];
    while (pn_is(pn_iter, PN_comp_if)) {
        // Chained conditions act as "and": the first false one goes straight to the next item.
        compile_jump_if(comp, pn_s(pn_iter)->nodes[0], false, l_top);
        pn_iter = pn_s(pn_iter)->nodes[1];
    }
    if (ql_parse_node_is_null(pn_iter)) {
        compile_node(comp, pn_inner_expr);
        if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
            ql_emit_bc_yield(comp->emit, QL_EMIT_YIELD_VALUE);
            ql_emit_bc_pop_top(comp->emit);
        } else {
            // The last operand tells the store how far down the collection lies. Each nested loop
            // adds a four-slot iterator above it, so the outermost loop gives 5 and one nested
            // loop gives 9. The kind is turned into a number from 0, which relies on the order of
            // the comprehension scope kinds.
            ql_emit_bc_store_comp(comp->emit, comp->scope_cur->kind - SCOPE_LIST_COMP, 4 * for_depth + 5);
        }
    } else {
        ql_parse_node_struct_t *pns_inner_for = pn_s(pn_iter);
        compile_node(comp, pns_inner_for->nodes[1]);
        ql_emit_bc_get_iter(comp->emit, true);
        compile_scope_comp_iter(comp, pns_inner_for, pn_inner_expr, for_depth + 1);
    }
    ql_emit_bc_jump(comp->emit, l_top);
    ql_emit_bc_label_assign(comp->emit, l_end);
    ql_emit_bc_for_iter_end(comp->emit);
}

// ---- one scope in one pass -------------------------------------------------------------------

static void compile_return_none_unless_returned(compiler_t *comp) {
    // Avoids a second return after a body that already ends with one.
    if (!ql_emit_bc_last_emit_was_return_value(comp->emit)) {
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(comp->emit);
    }
}

static void compile_scope_body(compiler_t *comp, scope_t *scope) {
    ql_parse_node_t pn = scope->pn;
    switch (scope->kind) {
        case SCOPE_MODULE:
            if (pn_is(pn, PN_eval_input)) {
                compile_node(comp, pn_s(pn)->nodes[0]);
                ql_emit_bc_return_value(comp->emit);
            } else {
                compile_node(comp, pn);
                compile_return_none_unless_returned(comp);
            }
            break;
        case SCOPE_FUNCTION:
            if (comp->pass == QL_PASS_SCOPE) {
                // Registered before the body, so that names used there find the parameters already
                // local.
                compile_register_params(comp, pn_s(pn)->nodes[1], &typed_params);
            }
            compile_node(comp, pn_s(pn)->nodes[3]);
            compile_return_none_unless_returned(comp);
            break;
        case SCOPE_LAMBDA:
            if (comp->pass == QL_PASS_SCOPE) {
                compile_register_params(comp, pn_s(pn)->nodes[0], &lambda_params);
            }
            compile_node(comp, pn_s(pn)->nodes[1]);
            // Read after the body is compiled, since walking the body can reveal that the lambda
            // is a generator. Such a lambda drops its expression's value and finishes with None.
            if (scope->e.scope_flags & QL_SCOPE_FLAG_GENERATOR) {
                ql_emit_bc_pop_top(comp->emit);
                ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            }
            ql_emit_bc_return_value(comp->emit);
            break;
        case SCOPE_CLASS: {
            if (comp->pass == QL_PASS_SCOPE) {
                bool added;
                // Entered up front as a plain local, so that a method using __class__ can find it
                // in this scope and turn it into a cell.
                scope_find_or_add_id(scope, QL_QSTR___class__, &added)->kind = ID_INFO_KIND_LOCAL;
            }
            compile_load_id(comp, QL_QSTR___name__);
            compile_store_id(comp, QL_QSTR___module__);
            ql_emit_bc_load_const_str(comp->emit, scope->e.simple_name);
            compile_store_id(comp, QL_QSTR___qualname__);
            compile_node(comp, pn_s(pn)->nodes[2]);
            const id_info_t *id = scope_find(scope, QL_QSTR___class__);
            // Still a local means that no inner function captured __class__, and the body returns
            // None. Otherwise it returns the cell itself, not its contents.
            if (id->kind == ID_INFO_KIND_LOCAL) {
                ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            } else {
                ql_emit_bc_load_local(comp->emit, QL_QSTR___class__, id->local_num, QL_EMIT_IDOP_LOCAL_FAST);
            }
            ql_emit_bc_return_value(comp->emit);
            break;
        }
        default: { // comprehensions: the outermost iterable is the one argument
            ql_parse_node_struct_t *pns = pn_s(pn);
            if (comp->pass == QL_PASS_SCOPE) {
                bool added;
                scope_find_or_add_id(scope, QL_QSTR_, &added)->kind = ID_INFO_KIND_LOCAL;
                scope->e.num_pos_args = 1;
            }
            // Indexed by scope kind counted from SCOPE_LIST_COMP, so the order must follow the
            // kinds: list, dict, set.
            static const uint8_t empty_collection[] = {QL_EMIT_BUILD_LIST, QL_EMIT_BUILD_MAP, QL_EMIT_BUILD_SET};
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The argument is an iterator already: the four-slot form around it.
                ql_emit_bc_load_null(comp->emit);
                compile_load_id(comp, QL_QSTR_);
                ql_emit_bc_load_null(comp->emit);
                ql_emit_bc_load_null(comp->emit);
            } else {
                ql_emit_bc_build(comp->emit, 0, empty_collection[scope->kind - SCOPE_LIST_COMP]);
                compile_load_id(comp, QL_QSTR_);
                ql_emit_bc_get_iter(comp->emit, true);
            }
            compile_scope_comp_iter(comp, pn_s(pns->nodes[1]), pns->nodes[0], 0);
            // For the other kinds the collection is left on the stack once the loop has ended, and
            // is the value returned.
            if (scope->kind == SCOPE_GEN_EXPR) {
                ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
            }
            ql_emit_bc_return_value(comp->emit);
            break;
        }
    }
}

// False: the EMIT pass must run again.
static bool compile_scope(compiler_t *comp, scope_t *scope, uint8_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    // Numbering restarts in each pass, so the same walk gives the same label to the same place
    // every time. Taking labels depending on the pass would break that.
    comp->next_label = 0;
    comp->cur_line = 0;
    comp->break_label = COMPILE_NO_LABEL;
    comp->continue_label = COMPILE_NO_LABEL;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    if (pass == QL_PASS_SCOPE) {
        scope->e.stack_size = 0;
        scope->e.exc_stack_size = 0;
    }
    ql_emit_bc_start_pass(comp->emit, pass, &scope->e);
    compile_scope_body(comp, scope);
    return ql_emit_bc_end_pass(comp->emit);
}

// First finds the names of every scope, then settles their layout, and only then generates code,
// because what an inner scope captures changes how the outer one must load its variables.
static void compile_all_scopes(compiler_t *comp, const ql_emit_tables_t *tables) {
    size_t max_labels = 0;
    comp->emit = emit_bc_new(tables);
    // Walking a scope appends the ones it contains, so the list grows during this loop and the
    // loop ends once no new scopes turn up.
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_failed(comp); s = s->next) {
        compile_scope(comp, s, QL_PASS_SCOPE);
        for (size_t i = 0; i < s->e.id_info_len; i++) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // The parents were walked in full earlier, so an assignment placed after an inner
                // def is already known. If f defines g, which reads x, and assigns x afterwards, x
                // is a local of f by the time g is checked.
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_labels) {
            max_labels = comp->next_label;
        }
    }
    // A separate loop, because checking a later scope can still turn a variable of an earlier one
    // into a cell.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        scope_compute_things(s);
    }
    // One emitter serves all scopes, so its label storage is sized for the scope with the most
    // labels.
    emit_bc_set_max_num_labels(comp->emit, max_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && !compile_failed(comp); s = s->next) {
        compile_scope(comp, s, QL_PASS_STACK_SIZE);
        if (compile_failed(comp)) {
            break;
        }
        compile_scope(comp, s, QL_PASS_CODE_SIZE);
        // Emission repeats until ql_emit_bc_end_pass accepts the result; a recorded error ends the
        // loop as well.
        while (!compile_failed(comp) && !compile_scope(comp, s, QL_PASS_EMIT)) {
        }
    }
}

ql_raw_code_t *ql_compile_to_raw_code(ql_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      ql_module_context_t *context) {
    compiler_t comp = {};
    comp.is_repl = is_repl;
    comp.source_file = source_file;
    compile_tables_t tables = {};
    // Entered first so that the source file takes position 0, as the table layout requires.
    tables_use_qstr(&tables, source_file);
    ql_emit_tables_t emit_tables = {&tables, tables_use_qstr, tables_use_const_obj};

    ql_raw_code_t *module_rc = nullptr;
    nlr_buf_t nlr;
    // Raises are caught so that the working storage can be freed. Errors recorded by
    // compile_syntax_error and errors raised from deeper down both end up in compile_error, and
    // leave by the single nlr_jump below.
    if (nlr_push(&nlr) == 0) {
        comp.scope_cur = nullptr;
        scope_t *module_scope = compile_scope_new(&comp, SCOPE_MODULE, tree->root);
        module_rc = module_scope->e.raw_code;
        compile_all_scopes(&comp, &emit_tables);
        if (!compile_failed(&comp)) {
            tables_fill_context(&tables, context);
        }
        nlr_pop();
    } else {
        // Raised from inside (a limit of the code format, no memory): the
        // node being compiled is the place to report.
        comp.compile_error = (ql_obj_t)nlr.ret_val;
        comp.compile_error_line = comp.cur_line;
    }
    if (compile_failed(&comp) && comp.scope_cur != nullptr) {
        // With no line known, the line where the scope itself starts is reported instead.
        if (comp.compile_error_line == 0 && ql_parse_node_is_struct(comp.scope_cur->pn)) {
            comp.compile_error_line = pn_s(comp.scope_cur->pn)->source_line;
        }
        ql_obj_exception_add_traceback(comp.compile_error, source_file, comp.compile_error_line,
                                       comp.scope_cur->e.simple_name);
    }
    // Still null if the failure came before the emitter was made.
    if (comp.emit != nullptr) {
        emit_bc_free(comp.emit);
    }
    // Must come after the last use of a scope's pn, such as the line lookup above, because the
    // scopes point into the tree.
    ql_parse_tree_clear(tree);
    for (scope_t *s = comp.scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    m_del(uint16_t, tables.qstrs, tables.qstrs_alloc);
    index_free(&tables.qstr_index);
    m_del(ql_obj_t, tables.consts, tables.consts_alloc);
    index_free(&tables.const_index);
    if (compile_failed(&comp)) {
        // Raised only after everything temporary has been released, since nothing after the jump
        // would run.
        nlr_jump((void *)comp.compile_error);
    }
    return module_rc;
}

ql_obj_t ql_compile(ql_parse_tree_t *tree, qstr source_file, bool is_repl) {
    ql_module_context_t *context = m_new_obj(ql_module_context_t);
    context->base.type = nullptr; // a module record only once import binds it
    // The globals current at this moment become the function's own, which is why
    // ql_parse_compile_execute switches dicts before it compiles.
    context->globals = QL_STATE_THREAD(dict_globals);
    ql_raw_code_t *rc = ql_compile_to_raw_code(tree, source_file, is_repl, context);
    return ql_make_function_from_proto_fun(rc, context, nullptr);
}
