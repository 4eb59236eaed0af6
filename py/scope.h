// Scopes: one per module, class body, function, lambda and comprehension,
// each with the identifiers it uses and what each one resolves to.
//
// The scope pass records every name a scope loads, stores or declares;
// closing over then turns the locals an inner scope reads into cells, and
// slot numbering gives locals, cells and free variables their frame slots.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emit.h"
#include "py/parsenode.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE,
    SCOPE_CLASS,
    SCOPE_LAMBDA,
    SCOPE_LIST_COMP,
    SCOPE_DICT_COMP,
    SCOPE_SET_COMP,
    SCOPE_GEN_EXPR,
    SCOPE_FUNCTION,
};

// Kinds from SCOPE_LAMBDA on run in a frame of their own.
constexpr bool scope_kind_is_function_like(scope_kind_t kind) { return kind >= SCOPE_LAMBDA; }

// The emitter's view (e) is kept up to date with the identifier array.
struct scope_t {
    ql_emit_scope_t e;
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;         // all scopes in creation order
    ql_parse_node_t pn;
    uint16_t id_info_alloc;
    id_info_t *id_info;
    // Past a few names, lookups go through an open-addressed index of
    // id_info positions + 1 (0: empty), at most half full.
    uint16_t id_index_alloc; // a power of two, or 0: linear search
    uint16_t *id_index;
};

scope_t *scope_new(scope_kind_t kind, ql_parse_node_t pn);
void scope_free(scope_t *scope);

// The identifier named qst, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier named qst, added with kind UNDECIDED if new (*added set).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, bool *added);
id_info_t *scope_find_global(scope_t *scope, qstr qst);

// id (of scope) reads a name of an enclosing function scope: it becomes
// free here and the defining local a cell there.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Orders the parameters and numbers the slots (see scope.cpp).
void scope_compute_things(scope_t *scope);
