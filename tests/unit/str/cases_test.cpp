// Tables of str and bytes operations whose results CPython gives
// (cases.inc, written by make_cases.py): methods, indexing and slicing,
// operators, str.format, % formatting and repr.
#include <cstring>
#include <utility>

#include "py/objdict.h"
#include "py/objstr.h"
#include "str_fixture.h"

using namespace str_test;

namespace {

struct case_t {
    const char *title;
    // A plain function pointer, so the object is built when the row runs and not when the table is
    // initialised.
    ql_obj_t (*run)();
    const char *expected;
};

ql_obj_t dict_of(std::initializer_list<std::pair<ql_obj_t, ql_obj_t>> pairs) {
    ql_obj_t dict = ql_obj_new_dict(pairs.size());
    for (const auto &[key, value] : pairs) {
        ql_obj_dict_store(dict, key, value);
    }
    return dict;
}

ql_obj_t format_call(ql_obj_t fmt, std::initializer_list<ql_obj_t> args,
                     std::initializer_list<std::pair<const char *, ql_obj_t>> kwargs) {
    // Slots 0 and 1 receive what ql_load_method finds, positional arguments follow from slot 2,
    // then name and value pairs. Two arguments and one keyword fill slots 2 to 5. Arguments plus
    // twice the keywords must not exceed 14.
    ql_obj_t frame[16] = {};
    ql_load_method(fmt, QL_QSTR_format, frame);
    size_t n = 2;
    for (ql_obj_t arg : args) {
        frame[n++] = arg;
    }
    for (const auto &[name, value] : kwargs) {
        // Keyword names are passed as interned strings.
        frame[n++] = ql_obj_new_qstr(qstr_from_str(name));
        frame[n++] = value;
    }
    return ql_call_method_n_kw(args.size(), kwargs.size(), frame);
}

// repr's text as a str, so that the table compares repr(repr(x)).
ql_obj_t text_of_repr(ql_obj_t o) {
    std::string text = repr(o);
    // The length is passed explicitly, so a zero byte in the text would not cut it short.
    return ql_obj_new_str(text.data(), text.size());
}

#include "cases.inc"

// N is deduced from the array, so a table can grow in cases.inc without a count to update.
template <size_t N>
void run_table(const case_t (&cases)[N]) {
    for (const case_t &c : cases) {
        // The title only labels a failure, since rows share this one line.
        EXPECT_EQ(outcome(c.run), c.expected) << c.title;
    }
}

} // namespace

TEST_F(StrTest, MethodsMatchCPython) {
    run_table(method_cases);
}

TEST_F(StrTest, IndexingAndSlicingCountCodePoints) {
    run_table(subscript_cases);
}

TEST_F(StrTest, OperatorsMatchCPython) {
    run_table(binary_cases);
}

TEST_F(StrTest, FormatMatchesCPython) {
    run_table(format_cases);
}

TEST_F(StrTest, PercentFormattingMatchesCPython) {
    run_table(percent_cases);
}

TEST_F(StrTest, ReprQuotesAndEscapesAsCPython) {
    run_table(repr_cases);
}
