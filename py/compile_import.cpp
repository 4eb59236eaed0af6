// Imports: module names joined into one qstr, levels of relative imports,
// and the names bound from them.
#include "py/compile_state.h"

#include <string.h>

#include "py/mem.h"

// A dotted name joined with "." into one qstr.
static qstr compile_dotted_name(ql_parse_node_t pn) {
    // A single identifier is already a qstr, so nothing has to be joined or allocated.
    if (ql_parse_node_is_id(pn)) {
        return pn_qstr(pn);
    }
    ql_parse_node_struct_t *pns = pn_s(pn);
    size_t n = pn_n(pn);
    // There is one dot fewer than there are names. For "a.bc" the length is 1 + 1 + 2 = 4; no
    // terminator is counted, as the length is passed on explicitly.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(pn_qstr(pns->nodes[i]));
    }
    char *buf = m_new(char, len);
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const byte *s = qstr_data(pn_qstr(pns->nodes[i]), &l);
        memcpy(p, s, l);
        p += l;
    }
    // The qstr has to be made before the buffer is released, and the release must state the same
    // length as the allocation.
    qstr q = qstr_from_strn(buf, len);
    m_del(char, buf, len);
    return q;
}

// Each module in "import a, b.c as d" is imported and bound separately. The import takes two
// values from the stack: level 0 for an absolute import, and None because no names are requested.
void compile_import_name(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t *names;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], PN_dotted_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        ql_parse_node_t pn_module = names[i];
        ql_parse_node_t pn_alias = QL_PARSE_NODE_NULL;
        if (pn_is(pn_module, PN_dotted_as_name)) {
            pn_alias = pn_s(pn_module)->nodes[1];
            pn_module = pn_s(pn_module)->nodes[0];
        }
        ql_emit_bc_load_const_small_int(comp->emit, 0);
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
        ql_emit_bc_import(comp->emit, compile_dotted_name(pn_module), QL_EMIT_IMPORT_NAME);
        // Without an alias only the first part is bound, so "import a.b" stores a.
        if (ql_parse_node_is_null(pn_alias)) {
            compile_store_id(comp, ql_parse_node_is_id(pn_module) ? pn_qstr(pn_module)
                                                                  : pn_qstr(pn_s(pn_module)->nodes[0]));
        } else {
            if (!ql_parse_node_is_id(pn_module)) {
                // The import has left the top package on the stack. For "import a.b.c as d" the
                // loads of b and c walk down to the submodule, which is then stored as d.
                for (size_t j = 1; j < pn_n(pn_module); j++) {
                    ql_emit_bc_attr(comp->emit, pn_qstr(pn_s(pn_module)->nodes[j]), QL_EMIT_ATTR_LOAD);
                }
            }
            compile_store_id(comp, pn_qstr(pn_alias));
        }
    }
}

void compile_import_from(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t pn_module = pns->nodes[0];
    ql_int_t level = 0;
    ql_parse_node_t pn_dots = QL_PARSE_NODE_NULL;
    // The dots can come with a module name, as a single token, or as a list of tokens; these
    // branches sort them into pn_dots and pn_module.
    if (pn_is(pn_module, PN_import_from_2b)) {
        pn_dots = pn_s(pn_module)->nodes[0];
        pn_module = pn_s(pn_module)->nodes[1];
    } else if (ql_parse_node_is_token(pn_module)) {
        pn_dots = pn_module;
        pn_module = QL_PARSE_NODE_NULL;
    } else if (pn_is(pn_module, PN_one_or_more_period_or_ellipsis)) {
        pn_dots = pn_module;
        pn_module = QL_PARSE_NODE_NULL;
    }
    ql_parse_node_t *dots;
    size_t n_dots = ql_parse_node_is_null(pn_dots) ? 0 : ql_parse_node_extract_list(&pn_dots, PN_one_or_more_period_or_ellipsis, &dots);
    for (size_t i = 0; i < n_dots; i++) {
        // Three dots in a row form one ellipsis token, so "from ....a import b" has two tokens and
        // level 3 + 1 = 4.
        level += ql_parse_node_is_token_kind(dots[i], QL_TOKEN_DEL_PERIOD) ? 1 : 3;
    }
    qstr module = ql_parse_node_is_null(pn_module) ? QL_QSTR_ : compile_dotted_name(pn_module);
    ql_parse_node_t pn_names = pns->nodes[1];
    if (ql_parse_node_is_token_kind(pn_names, QL_TOKEN_OP_STAR)) {
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (ql_parse_node_t)pns, QL_ERROR_TEXT("import * not at module level"));
            return;
        }
        ql_emit_bc_load_const_small_int(comp->emit, level);
        ql_emit_bc_load_const_str(comp->emit, QL_QSTR__star_);
        ql_emit_bc_build(comp->emit, 1, QL_EMIT_BUILD_TUPLE);
        ql_emit_bc_import(comp->emit, module, QL_EMIT_IMPORT_NAME);
        // The star import uses up the module itself, so no pop_top follows as it does for named
        // imports.
        ql_emit_bc_import(comp->emit, QL_QSTRnull, QL_EMIT_IMPORT_STAR);
        return;
    }
    ql_parse_node_t *names;
    size_t n = ql_parse_node_extract_list(&pn_names, PN_import_as_names, &names);
    ql_emit_bc_load_const_small_int(comp->emit, level);
    for (size_t i = 0; i < n; i++) {
        // The tuple lists the names as the module knows them; aliases matter only for the stores
        // below.
        ql_emit_bc_load_const_str(comp->emit, pn_qstr(pn_s(names[i])->nodes[0]));
    }
    ql_emit_bc_build(comp->emit, n, QL_EMIT_BUILD_TUPLE);
    ql_emit_bc_import(comp->emit, module, QL_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; i++) {
        ql_parse_node_struct_t *item = pn_s(names[i]);
        qstr name = pn_qstr(item->nodes[0]);
        // Each import-from pushes one attribute and keeps the module beneath it for the next name,
        // which is why the module is popped after the loop.
        ql_emit_bc_import(comp->emit, name, QL_EMIT_IMPORT_FROM);
        compile_store_id(comp, ql_parse_node_is_null(item->nodes[1]) ? name : pn_qstr(item->nodes[1]));
    }
    ql_emit_bc_pop_top(comp->emit);
}
