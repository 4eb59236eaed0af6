// Binding call arguments to a frame: functions emitted with a signature,
// called with tables of argument lists.
#include <cstring>

#include "emit_fixture.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/objtuple.h"

namespace {

// A parameter list for the fixture's scope.
struct signature_t {
    std::vector<const char *> pos = {};    // positional parameter names
    // Counts from the end of pos; define gives these parameters the values 100, 101 and so on,
    // from left to right.
    size_t n_defaults = 0;                 // trailing positionals with defaults
    std::vector<const char *> kwonly = {}; // keyword-only parameter names
    bool star_args = false;
    bool star_kwargs = false;
    std::vector<std::pair<const char *, int>> kw_defaults = {};
    // These are slot numbers, not names. A number past the last parameter stands for a local that
    // isn't a parameter, and extra_locals must then be large enough to cover it.
    std::vector<uint16_t> cells = {};      // slots made cells on entry
    uint16_t extra_locals = 0;
};

// Each test calls define once to build a function object, then call as often as it likes. The
// function's body is never run: only the binding of arguments to slots is checked.
class Args : public EmitTest {
  protected:
    // Slots are handed out in a fixed order: positionals, keyword-only, *args, **kwargs. For a, k
    // and *args that gives a=0, k=1, args=2, whatever order the Python source would use.
    void define(const signature_t &sig) {
        uint16_t slot = 0;
        for (const char *name : sig.pos) {
            add_id(name, ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, slot++);
        }
        for (const char *name : sig.kwonly) {
            add_id(name, ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, slot++);
        }
        if (sig.star_args) {
            add_id("args", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM, slot++);
        }
        if (sig.star_kwargs) {
            add_id("kwargs", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM, slot++);
        }
        // With two parameters and cells {1, 2}, slot 1 matches b, which is turned into a cell,
        // while slot 2 matches nothing and is added as a new id called "local".
        for (uint16_t cell : sig.cells) {
            for (id_info_t &id : ids) {
                if (id.local_num == cell) {
                    id.kind = ID_INFO_KIND_CELL;
                }
            }
            if (cell >= slot) {
                add_id("local", ID_INFO_KIND_CELL, 0, cell);
            }
        }
        scope.num_pos_args = (uint16_t)sig.pos.size();
        scope.num_kwonly_args = (uint16_t)sig.kwonly.size();
        scope.num_def_pos_args = (uint16_t)sig.n_defaults;
        scope.num_locals = (uint16_t)(slot + sig.extra_locals);
        scope.scope_flags = (sig.star_args ? QL_SCOPE_FLAG_VARARGS : 0) |
                            (sig.star_kwargs ? QL_SCOPE_FLAG_VARKEYWORDS : 0) |
                            (sig.kw_defaults.empty() ? 0 : QL_SCOPE_FLAG_DEFKWARGS);
        // The body is as small as possible: it returns None and needs one stack slot. ASSERT_EQ
        // leaves only define when it fails, not the calling test.
        ASSERT_EQ(compile([](emit_t *e) {
                      ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
                      ql_emit_bc_return_value(e);
                  }),
                  "");
        // The table is taken after compile, because compiling can add names to it. It is a member
        // since context keeps only a pointer to its data, which must stay valid while fun is used.
        table = qstr_table();
        context.qstr_table = table.data();
        // Entry 0 holds the tuple of positional defaults and entry 1 the dict of keyword-only
        // defaults; QL_OBJ_VOID marks one that is absent.
        ql_obj_t def_args[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
        if (sig.n_defaults > 0) {
            std::vector<ql_obj_t> values;
            for (size_t i = 0; i < sig.n_defaults; i++) {
                values.push_back(ql_obj_new_small_int(100 + (ql_int_t)i));
            }
            def_args[0] = ql_obj_new_tuple(values.size(), values.data());
        }
        if (!sig.kw_defaults.empty()) {
            def_args[1] = ql_obj_new_dict(0);
            for (auto [name, value] : sig.kw_defaults) {
                ql_obj_dict_store(def_args[1], ql_obj_new_qstr(q(name)), ql_obj_new_small_int(value));
            }
        }
        fun = ql_obj_new_fun_bc(def_args, scope.raw_code->fun_data, &context, nullptr);
    }

    // Calls with positional ints and (name, int) keywords: the slots as text
    // ("a=1 b=(2, 3) kw={x: 4}") or the error.
    std::string call(std::vector<int> pos, std::vector<std::pair<const char *, int>> kw = {}) {
        // The positional values come first, followed by a key and a value for each keyword. The
        // keyword count passed on is therefore a count of pairs, not of array entries.
        std::vector<ql_obj_t> args;
        for (int v : pos) {
            args.push_back(ql_obj_new_small_int(v));
        }
        for (auto [name, v] : kw) {
            args.push_back(ql_obj_new_qstr(q(name)));
            args.push_back(ql_obj_new_small_int(v));
        }
        ql_bc_prelude_t p = prelude();
        ql_code_state_t *cs = (ql_code_state_t *)m_malloc(ql_code_state_bytes(p.sig.n_state, p.sig.n_exc_stack));
        // Filling the frame with a non-zero pattern keeps memory that happened to be zero from
        // hiding a slot that binding never wrote.
        memset(cs, 0xA5, ql_code_state_bytes(p.sig.n_state, p.sig.n_exc_stack));
        // The setup call receives only the frame and the arguments, so the function and the state
        // size must be stored in the frame beforehand.
        cs->fun_bc = (ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(fun);
        cs->n_state = (uint16_t)p.sig.n_state;
        std::string error = bind(cs, pos.size(), kw.size(), args.data());
        if (!error.empty()) {
            return error;
        }
        EXPECT_EQ(cs->ip, p.opcodes);
        EXPECT_EQ(cs->exc_sp_idx, 0);
        // An empty stack points one entry below state[0].
        EXPECT_EQ(cs->sp, &cs->state[0] - 1);
        std::string out;
        for (const id_info_t &id : ids) {
            // Locals are stored from the top of the state array downwards. For two parameters and
            // one stack slot n_state is 3, so slot 0 is state[2] and slot 1 is state[1].
            out += (out.empty() ? "" : " ") + std::string(qstr_str(id.qst)) + "=" +
                   describe(cs->state[cs->n_state - 1 - id.local_num]);
        }
        return out;
    }

    // nlr_push returns 0 when the handler is installed and non-zero when an exception jumps back
    // to it. The normal path has to pop the handler itself, otherwise TearDown finds it still
    // installed.
    static std::string bind(ql_code_state_t *cs, size_t n_args, size_t n_kw, const ql_obj_t *args) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ql_setup_code_state(cs, n_args, n_kw, args);
            nlr_pop();
            return "";
        }
        print_capture_t out;
        ql_obj_print_helper(&out.print, (ql_obj_t)nlr.ret_val, PRINT_EXC);
        return out.text;
    }

    // Turns a value into text, recursing into containers and cells. Void, small ints and qstrs are
    // tested first because they aren't pointers to an object, so reading a type through them would
    // be invalid.
    static std::string describe(ql_obj_t o) {
        if (o == QL_OBJ_VOID) {
            return "-";
        }
        if (ql_obj_is_small_int(o)) {
            return std::to_string(ql_obj_small_int_value(o));
        }
        if (ql_obj_is_qstr(o)) {
            return qstr_str(ql_obj_qstr_value(o));
        }
        const ql_obj_type_t *type = ((ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type;
        if (type == &ql_type_tuple) {
            const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
            std::string s = "(";
            for (size_t i = 0; i < t->len; i++) {
                s += (i ? ", " : "") + describe(t->items[i]);
            }
            return s + ")";
        }
        if (type == &ql_type_dict) {
            const ql_map_t *map = &((ql_obj_dict_t *)QL_OBJ_TO_PTR(o))->map;
            std::string s = "{";
            // Filled entries can lie anywhere in the table, so all allocated slots are visited.
            // The text follows table order, which is why the tests expect at most one entry in a
            // dict.
            for (size_t i = 0; i < map->alloc; i++) {
                if (ql_map_slot_is_filled(&map->table[i])) {
                    s += (s.size() > 1 ? ", " : "") + describe(map->table[i].key) + ": " +
                         describe(map->table[i].value);
                }
            }
            return s + "}";
        }
        if (type == &ql_type_cell) {
            return "cell(" + describe(((ql_obj_cell_t *)QL_OBJ_TO_PTR(o))->obj) + ")";
        }
        return "?";
    }

    std::vector<uint16_t> table;
    ql_module_context_t context{};
    ql_obj_t fun = QL_OBJ_VOID;
};

TEST_F(Args, PositionalsAndDefaults) {
    define({.pos = {"a", "b"}, .n_defaults = 1}); // def f(a, b=100)
    EXPECT_EQ(call({1}), "a=1 b=100");
    EXPECT_EQ(call({1, 2}), "a=1 b=2");
    // The count in the message depends on the direction: too few arguments names the required
    // minimum, 2 - 1 = 1, while too many names the full 2.
    EXPECT_EQ(call({}), "TypeError: function takes 1 positional arguments but 0 were given");
    EXPECT_EQ(call({1, 2, 3}), "TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(call({}, {{"b", 5}, {"a", 1}}), "a=1 b=5");
    EXPECT_EQ(call({}, {{"a", 1}}), "a=1 b=100");
    EXPECT_EQ(call({1}, {{"a", 2}}), "TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call({1}, {{"c", 2}}), "TypeError: unexpected keyword argument 'c'");
    // Once a keyword is given, a gap is found per slot rather than by count, and the message
    // numbers positionals from 0.
    EXPECT_EQ(call({}, {{"b", 5}}), "TypeError: function missing required positional argument #0");
}

TEST_F(Args, MissingPositionalsReportTheLastOfThem) {
    define({.pos = {"a", "b", "c"}, .n_defaults = 1, .kwonly = {"d"}, .kw_defaults = {{"d", 7}}});
    EXPECT_EQ(call({1, 2}), "a=1 b=2 c=100 d=7");
    // Both a (#0) and b (#1) are missing here, and the message names the higher one. c isn't
    // reported, since it has a default.
    EXPECT_EQ(call({}, {{"d", 1}}), "TypeError: function missing required positional argument #1");
    EXPECT_EQ(call({1}, {{"c", 3}}), "TypeError: function missing required positional argument #1");
}

TEST_F(Args, KeywordOnly) {
    define({.pos = {"a"}, .kwonly = {"k", "m"}, .kw_defaults = {{"m", 9}}});
    EXPECT_EQ(call({1}, {{"k", 2}}), "a=1 k=2 m=9");
    EXPECT_EQ(call({1}, {{"m", 3}, {"k", 2}}), "a=1 k=2 m=3");
    // m can fall back to its default of 9, so k is the one that is missing.
    EXPECT_EQ(call({1}), "TypeError: function missing required keyword argument 'k'");
    EXPECT_EQ(call({1, 2}, {{"k", 2}}), "TypeError: function takes 1 positional arguments but 2 were given");
}

TEST_F(Args, KeywordOnlyWithoutDefaults) {
    define({.kwonly = {"k"}});
    EXPECT_EQ(call({}, {{"k", 1}}), "k=1");
    // This function has no keyword defaults at all, and then the message doesn't name the
    // parameter, unlike in the test above.
    EXPECT_EQ(call({}), "TypeError: function missing keyword-only argument");
    EXPECT_EQ(call({}, {{"j", 1}}), "TypeError: unexpected keyword argument 'j'");
}

TEST_F(Args, StarArgsAndKwargsCollect) {
    define({.pos = {"a"}, .star_args = true, .star_kwargs = true});
    EXPECT_EQ(call({1, 2, 3}, {{"x", 4}}), "a=1 args=(2, 3) kwargs={x: 4}");
    EXPECT_EQ(call({1}), "a=1 args=() kwargs={}");
    // A keyword that matches a parameter fills its slot, and only the unmatched y ends up in
    // kwargs.
    EXPECT_EQ(call({}, {{"a", 5}, {"y", 6}}), "a=5 args=() kwargs={y: 6}");
    EXPECT_EQ(call({1}, {{"a", 2}}), "TypeError: function got multiple values for argument 'a'");
    // Duplicates are refused even when neither name is a parameter and both would go into kwargs.
    EXPECT_EQ(call({1}, {{"x", 1}, {"x", 2}}), "TypeError: function got multiple values for argument 'x'");
    EXPECT_EQ(call({}), "TypeError: function takes 1 positional arguments but 0 were given");
}

TEST_F(Args, StarArgsAfterKeywordOnly) {
    // def f(a, *args, k): *args follows the keyword-only slot.
    define({.pos = {"a"}, .kwonly = {"k"}, .star_args = true});
    // describe writes a tuple of one without Python's trailing comma.
    EXPECT_EQ(call({1, 2}, {{"k", 3}}), "a=1 k=3 args=(2)");
}

TEST_F(Args, CellsWrapTheirSlots) {
    // A parameter that is a cell keeps its value inside the cell; a local
    // cell starts empty.
    define({.pos = {"a", "b"}, .cells = {1, 2}, .extra_locals = 1});
    // The prelude lists the cell slots one byte each, and both kinds of cell appear: the parameter
    // in slot 1 and the plain local in slot 2.
    EXPECT_EQ(hex({prelude().cells, prelude().cells + prelude().n_cell}), "01 02");
    EXPECT_EQ(call({1, 2}), "a=1 b=cell(2) local=cell(-)");
}

} // namespace
