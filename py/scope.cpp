/*
 * Stores the identifiers of each scope, finds them by linear scan or hash index, and turns their
 * resolved kinds into frame slots. A scope is created, filled through scope_find_or_add_id, linked
 * to enclosing scopes by scope_check_to_close_over and finally numbered by scope_compute_things.
 * The index holds positions in id_info, so code that reorders the array must rebuild it. Adding a
 * name can move the array, so an identifier pointer is good only until the next addition to the
 * same scope.
 */
#include "py/scope.h"

#include <string.h>

#include "py/bc.h"
#include "py/mem.h"

// The simple name of each kind; a class or function is named by itself.
static const qstr scope_simple_name_table[] = {
    QL_QSTR__lt_module_gt_, QL_QSTRnull, QL_QSTR__lt_lambda_gt_, QL_QSTR__lt_listcomp_gt_,
    QL_QSTR__lt_dictcomp_gt_, QL_QSTR__lt_setcomp_gt_, QL_QSTR__lt_genexpr_gt_,
};

// The identifier array starts small and grows in steps: most scopes have
// a handful of names.
static constexpr uint16_t SCOPE_ID_INFO_INITIAL = 4;
static constexpr uint16_t SCOPE_ID_INFO_GROW = 6;

scope_t *scope_new(scope_kind_t kind, ql_parse_node_t pn) {
    scope_t *scope = m_new_obj(scope_t);
    *scope = scope_t{};
    scope->kind = kind;
    scope->pn = pn;
    // A function or class takes its name from the first child of its parse node. The other kinds
    // use their enum value as table index, which works because SCOPE_FUNCTION is the last kind and
    // needs no entry.
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        ql_parse_node_struct_t *pns = ql_parse_node_struct(pn);
        scope->e.simple_name = (qstr)ql_parse_node_leaf_arg(pns->nodes[0]);
    } else {
        scope->e.simple_name = scope_simple_name_table[kind];
    }
    scope->e.raw_code = ql_emit_glue_new_raw_code();
    scope->id_info_alloc = SCOPE_ID_INFO_INITIAL;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    // This is a second pointer to the same array, so each reallocation of id_info must update
    // both.
    scope->e.id_info = scope->id_info;
    return scope;
}

// Below this many names a linear search is as fast as hashing.
static constexpr uint16_t SCOPE_ID_INDEX_MIN_NAMES = 12;

static size_t scope_id_slot(const scope_t *scope, qstr qst) {
    // The low bits of the product depend only on the low bits of qst, so the shift brings better
    // mixed bits under the mask. The mask needs id_index_alloc to be a nonzero power of two.
    return ((uint32_t)qst * 0x9E3779B1u >> 8) & (scope->id_index_alloc - 1);
}

static void scope_index_insert(scope_t *scope, size_t pos) {
    size_t slot = scope_id_slot(scope, scope->id_info[pos].qst);
    // Linear probing ends because at least half of the slots are empty. Nothing checks for
    // duplicates here: the name must not be in the index yet.
    while (scope->id_index[slot] != 0) {
        slot = (slot + 1) & (scope->id_index_alloc - 1);
    }
    scope->id_index[slot] = (uint16_t)(pos + 1);
}

static void scope_index_rebuild(scope_t *scope) {
    size_t len = scope->e.id_info_len;
    if (len < SCOPE_ID_INDEX_MIN_NAMES) {
        return;
    }
    // The first table is built at 12 names: 24 exceeds 0, so 32 slots are allocated. They last
    // through 16 names; the 17th needs 34 and doubles the table to 64.
    if (len * 2 > scope->id_index_alloc) {
        m_del(uint16_t, scope->id_index, scope->id_index_alloc);
        uint16_t alloc = 32;
        while (alloc < len * 2) {
            alloc *= 2;
        }
        scope->id_index = m_new(uint16_t, alloc);
        scope->id_index_alloc = alloc;
    }
    // A table that is still large enough is cleared and refilled, which is how the index is
    // repaired after identifiers change places.
    memset(scope->id_index, 0, scope->id_index_alloc * sizeof(uint16_t));
    for (size_t i = 0; i < len; i++) {
        scope_index_insert(scope, i);
    }
}

void scope_free(scope_t *scope) {
    // Releases the index, the identifier array and the scope itself; e.raw_code is not freed here.
    m_del(uint16_t, scope->id_index, scope->id_index_alloc);
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    if (scope->id_index_alloc != 0) {
        for (size_t slot = scope_id_slot(scope, qst);; slot = (slot + 1) & (scope->id_index_alloc - 1)) {
            uint16_t entry = scope->id_index[slot];
            // Once an index exists it covers every identifier of the scope, so an empty slot on
            // the probe path proves that the name is absent.
            if (entry == 0) {
                return nullptr;
            }
            if (scope->id_info[entry - 1].qst == qst) {
                return &scope->id_info[entry - 1];
            }
        }
    }
    for (size_t i = 0; i < scope->e.id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    *added = id == nullptr;
    if (id != nullptr) {
        return id;
    }
    // Capacity goes 4, 10, 16 and so on. The renewal may move the array and so invalidate
    // identifier pointers handed out earlier for this scope.
    if (scope->e.id_info_len >= scope->id_info_alloc) {
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc + SCOPE_ID_INFO_GROW);
        scope->id_info_alloc += SCOPE_ID_INFO_GROW;
        scope->e.id_info = scope->id_info;
    }
    size_t pos = scope->e.id_info_len++;
    scope->id_info[pos] = id_info_t{ID_INFO_KIND_UNDECIDED, 0, 0, qst};
    // Without an index this holds on every addition, and the rebuild returns at once below 12
    // names. The single insert therefore runs only when a table with room exists.
    if (scope->e.id_info_len * 2 > scope->id_index_alloc) {
        scope_index_rebuild(scope);
    } else {
        scope_index_insert(scope, pos);
    }
    return &scope->id_info[pos];
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    // Climbs to the outermost scope and looks only there; names in the scopes between are ignored,
    // and null means the outermost scope doesn't know the name.
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // The outermost scope is left out because its names are globals and are never captured as
    // cells. The nearest scope that knows the name decides; if it is neither local, cell nor free
    // there, id stays unchanged.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL || outer->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            // Every scope between here and the definition passes it on.
            for (scope_t *p = scope->parent; p != s; p = p->parent) {
                bool added;
                // If f defines x and h, nested in g inside f, reads it, x becomes free in h and g
                // and a cell in f. Without the entry in g, numbering h would not find x among its
                // parent's names. Additions go only to scopes strictly between, so id and outer
                // stay valid.
                id_info_t *pass = scope_find_or_add_id(p, id->qst, &added);
                if (added) {
                    pass->kind = ID_INFO_KIND_FREE;
                }
            }
            if (outer->kind == ID_INFO_KIND_LOCAL) {
                outer->kind = ID_INFO_KIND_CELL;
            }
        }
        return;
    }
}

// *args goes after every other positional and keyword-only parameter; the
// last keyword-only one takes its place (only **kwargs stays behind it).
static void scope_move_star_param_last(scope_t *scope) {
    id_info_t *swap = nullptr;
    // Scanning backwards, swap becomes the last plain parameter. For (a, *args, k1, k2) that is
    // k2, and the exchange gives a, k2, k1, args. If the star parameter is met first, it is
    // already in place.
    for (size_t i = scope->e.id_info_len; i-- > 0;) {
        id_info_t *id = &scope->id_info[i];
        if (id->flags == ID_FLAG_IS_PARAM && swap == nullptr) {
            swap = id;
        } else if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            if (swap != nullptr) {
                id_info_t tmp = *swap;
                *swap = *id;
                *id = tmp;
                // Two positions changed, so index entries for both names would point at the wrong
                // identifiers.
                scope_index_rebuild(scope);
            }
            return;
        }
    }
}

void scope_compute_things(scope_t *scope) {
    if (scope->e.scope_flags & QL_SCOPE_FLAG_VARARGS) {
        scope_move_star_param_last(scope);
    }
    bool function_like = scope_kind_is_function_like(scope->kind);
    scope->e.num_locals = 0;
    for (size_t i = 0; i < scope->e.id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // In a class body __class__ gets no slot as a local; the cell loop below numbers it if an
        // inner scope captured it.
        if (scope->kind == SCOPE_CLASS && id->qst == QL_QSTR___class__) {
            continue;
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // Parameters are numbered here even when they are cells, while other cells wait for the
        // next loop. With parameters a and b, cell c and local d, the slots are a 0, b 1, d 2, c
        // 3.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->e.num_locals++;
        }
    }
    for (size_t i = 0; i < scope->e.id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->e.num_locals++;
        }
    }
    // Free variables come first, in the order of the parent's identifiers,
    // and are passed in as leading positional arguments.
    if (scope->parent == nullptr) {
        return;
    }
    uint16_t num_free = 0;
    // The parent's kinds and identifier order must be settled by now, because its own star
    // parameter swap could change the order followed here.
    for (size_t i = 0; i < scope->parent->e.id_info_len; i++) {
        id_info_t *outer = &scope->parent->id_info[i];
        if (outer->kind != ID_INFO_KIND_CELL && outer->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        id_info_t *id = scope_find(scope, outer->qst);
        if (id != nullptr && id->kind == ID_INFO_KIND_FREE) {
            id->local_num = num_free++;
        }
    }
    if (num_free == 0) {
        return;
    }
    // Everything that isn't free moves up behind the free variables: with two of them, a local in
    // slot 0 goes to slot 2.
    for (size_t i = 0; i < scope->e.id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind != ID_INFO_KIND_FREE) {
            id->local_num += num_free;
        }
    }
    // This adds to the existing count instead of resetting it, so the function must run only once
    // per scope.
    scope->e.num_pos_args += num_free;
    scope->e.num_locals += num_free;
}
