// Argument-count checks, argument parsing and the validators.
#include <cmath>
#include <functional>

#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

struct sig_case_t {
    // Packed as the failure message below unpacks it: the minimum from bit 17 up, the maximum in
    // the 16 bits above bit 0. For a minimum of 1 and a maximum of 3, sig >> 17 gives 1 and (sig
    // >> 1) & 0xFFFF gives 3.
    uint32_t sig;
    size_t n_args;
    size_t n_kw;
    const char *error; // "" when accepted
};

TEST_F(RuntimeTest, SignatureCheckNamesTheMismatch) {
    // The wording depends on the signature. With minimum equal to maximum the message gives both
    // counts; with a range, too few arguments reports the shortfall (minimum 3, given 1, so 2
    // missing) and too many reports the maximum. The last row passes three keywords beside one
    // positional argument with a maximum of 1, so keywords do not count towards the maximum.
    const sig_case_t cases[] = {
        {ql_obj_fun_make_sig(2, 2, false), 2, 0, ""},
        {ql_obj_fun_make_sig(2, 2, false), 3, 0, "TypeError: function takes 2 positional arguments but 3 were given"},
        {ql_obj_fun_make_sig(2, 2, false), 0, 0, "TypeError: function takes 2 positional arguments but 0 were given"},
        {ql_obj_fun_make_sig(1, 3, false), 0, 0, "TypeError: function missing 1 required positional arguments"},
        {ql_obj_fun_make_sig(3, 5, false), 1, 0, "TypeError: function missing 2 required positional arguments"},
        {ql_obj_fun_make_sig(1, 3, false), 4, 0, "TypeError: function expected at most 3 arguments, got 4"},
        {ql_obj_fun_make_sig(0, QL_OBJ_FUN_ARGS_MAX, false), 300, 0, ""},
        {ql_obj_fun_make_sig(0, 1, false), 0, 1, "TypeError: function doesn't take keyword arguments"},
        {ql_obj_fun_make_sig(0, 1, true), 1, 3, ""},
    };
    for (const sig_case_t &c : cases) {
        // raised_text gives an empty string when nothing was raised, which is why accepted rows
        // carry "" and need no separate branch.
        EXPECT_EQ(raised_text([&] { ql_arg_check_num_sig(c.n_args, c.n_kw, c.sig); }), c.error)
            << "min " << (c.sig >> 17) << " max " << ((c.sig >> 1) & 0xFFFF) << " with " << c.n_args;
    }
}

// f(pin, value=5, *, flag=False) with pin required.
const ql_arg_t kAllowed[] = {
    {QL_QSTR_pin, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
    {QL_QSTR_value, QL_ARG_INT, {.u_int = 5}},
    {QL_QSTR_flag, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
};

// One call to the parser against kAllowed. The last three fields are compared only when error is
// empty; rejected rows fill them with placeholders.
struct parse_case_t {
    std::vector<ql_obj_t> pos;
    // A flat list, so two entries make one keyword argument.
    std::vector<ql_obj_t> kw; // name, value, ...
    const char *error;
    ql_obj_t pin;
    ql_int_t value;
    bool flag;
};

TEST_F(RuntimeTest, ParsingFillsDefaultsAndRejectsWhatDoesNotFit) {
    ql_obj_t pin = q(QL_QSTR_D5);
    // The rows cover more than plain defaults. Keywords may come in a different order from the
    // table, and values are converted: True becomes 1 for the int, 1 becomes true for the bool. A
    // third positional argument is refused although the table has three entries, because flag is
    // keyword-only. A name already filled by position counts as unexpected when it comes again as
    // a keyword.
    const parse_case_t cases[] = {
        {{pin}, {}, "", pin, 5, false},
        {{pin, small(7)}, {}, "", pin, 7, false},
        {{pin}, {q(QL_QSTR_flag), small(1), q(QL_QSTR_value), QL_CONST_TRUE}, "", pin, 1, true},
        {{}, {q(QL_QSTR_pin), pin}, "", pin, 5, false},
        {{}, {}, "TypeError: 'pin' argument required", QL_OBJ_VOID, 0, false},
        {{}, {q(QL_QSTR_value), small(1)}, "TypeError: 'pin' argument required", QL_OBJ_VOID, 0, false},
        {{pin, small(1), QL_CONST_TRUE}, {}, "TypeError: extra positional arguments given", QL_OBJ_VOID, 0, false},
        {{pin, small(1), QL_CONST_TRUE, small(0)}, {}, "TypeError: extra positional arguments given", QL_OBJ_VOID, 0, false},
        {{pin}, {q(QL_QSTR_colour), small(1)}, "TypeError: unexpected keyword argument 'colour'", QL_OBJ_VOID, 0, false},
        {{pin}, {q(QL_QSTR_pin), pin}, "TypeError: unexpected keyword argument 'pin'", QL_OBJ_VOID, 0, false},
        {{pin, small(2)}, {q(QL_QSTR_value), small(3)}, "TypeError: unexpected keyword argument 'value'", QL_OBJ_VOID, 0, false},
        {{pin}, {q(QL_QSTR_value), q(QL_QSTR_D5)}, "TypeError: can't convert str to int", QL_OBJ_VOID, 0, false},
    };
    for (const parse_case_t &c : cases) {
        // The parser takes one array with the positional arguments first and the keyword pairs
        // right behind them, so the two lists are joined in that order.
        std::vector<ql_obj_t> args = c.pos;
        args.insert(args.end(), c.kw.begin(), c.kw.end());
        // One slot for each entry of kAllowed, in the same order: pin, value, flag.
        ql_arg_val_t out[3];
        std::string error = raised_text([&] {
            // The keyword count is in pairs, not array elements: four entries in kw are passed as
            // 2.
            ql_arg_parse_all_kw_array(c.pos.size(), c.kw.size() / 2, args.data(), 3, kAllowed, out);
        });
        EXPECT_EQ(error, c.error) << "case " << (&c - cases);
        // After an error the slots are not read: out starts uninitialised and parsing may have
        // stopped before filling it.
        if (error.empty()) {
            EXPECT_EQ(out[0].u_obj, c.pin);
            EXPECT_EQ(out[1].u_int, c.value);
            EXPECT_EQ(out[2].u_bool, c.flag);
        }
    }
}

TEST_F(RuntimeTest, KeywordGivenTwiceIsReported) {
    // Both pairs name a descriptor, but only one of them can be used.
    const ql_obj_t args[] = {q(QL_QSTR_value), small(1), q(QL_QSTR_value), small(2)};
    ql_arg_val_t out[3];
    // This call has two faults, the missing pin and the repeated value. The missing argument is
    // the one reported, so the second call has to supply pin to reach the other message.
    EXPECT_EQ(raised_text([&] { ql_arg_parse_all_kw_array(0, 2, args, 3, kAllowed, out); }),
              "TypeError: 'pin' argument required");
    // small(0) takes the place of pin, which leaves two pairs for the single value entry; the one
    // left over raises the error.
    const ql_obj_t with_pin[] = {small(0), q(QL_QSTR_value), small(1), q(QL_QSTR_value), small(2)};
    EXPECT_EQ(raised_text([&] { ql_arg_parse_all_kw_array(1, 2, with_pin, 3, kAllowed, out); }),
              "TypeError: extra keyword arguments given");
}

TEST_F(RuntimeTest, ValidatorsUseTheStandardMessages) {
    // The check is a std::function because each lambda has its own type. Rows that should pass can
    // also compare the returned value inside the lambda, since raised_text only reports what was
    // raised.
    struct case_t {
        std::function<void()> check;
        const char *error;
    };
    const qstr name = QL_QSTR_baudrate;
    // Bounds are inclusive: 9 passes for 8-9, while 7 and 10 fail. NAN has its own row because it
    // compares false with both bounds, so a test for "below or above" alone would let it through.
    // QL_OBJ_VOID stands for an argument that was not given and yields the default, here 0.5. A
    // bad index raises IndexError where the other range checks raise ValueError.
    const case_t cases[] = {
        {[&] { EXPECT_EQ(ql_arg_validate_int_min(3, 3, name), 3); }, ""},
        {[&] { ql_arg_validate_int_min(2, 3, name); }, "ValueError: baudrate must be >= 3"},
        {[&] { EXPECT_EQ(ql_arg_validate_int_range(9, 8, 9, name), 9); }, ""},
        {[&] { ql_arg_validate_int_range(10, 8, 9, name); }, "ValueError: baudrate must be 8-9"},
        {[&] { ql_arg_validate_int_range(7, 8, 9, name); }, "ValueError: baudrate must be 8-9"},
        {[&] { ql_arg_validate_float_range(1.5f, 0, 1, name); }, "ValueError: baudrate must be 0-1"},
        {[&] { ql_arg_validate_float_range(NAN, 0, 1, name); }, "ValueError: baudrate must be 0-1"},
        {[&] { EXPECT_EQ(ql_arg_validate_type_float(small(2), name), 2.0f); }, ""},
        {[&] { ql_arg_validate_type_float(QL_CONST_NONE, name); },
         "TypeError: baudrate must be of type float, not NoneType"},
        {[&] { EXPECT_EQ(ql_arg_validate_obj_float_non_negative(QL_OBJ_VOID, 0.5f, name), 0.5f); }, ""},
        {[&] { ql_arg_validate_obj_float_non_negative(small(-1), 0, name); }, "ValueError: baudrate must be >= 0"},
        {[&] { ql_arg_validate_length(3, 4, name); }, "ValueError: baudrate length must be 4"},
        {[&] { ql_arg_validate_length_min(3, 4, name); }, "ValueError: baudrate length must be >= 4"},
        {[&] { ql_arg_validate_length_max(5, 4, name); }, "ValueError: baudrate length must be <= 4"},
        {[&] { ql_arg_validate_length_range(5, 1, 4, name); }, "ValueError: baudrate length must be 1-4"},
        {[&] { EXPECT_EQ(ql_arg_validate_length_range(4, 1, 4, name), 4u); }, ""},
        {[&] { ql_arg_validate_index_range(-1, 0, 4, name); }, "IndexError: baudrate out of range"},
        {[&] { ql_arg_validate_type(small(1), &ql_type_str, name); }, "TypeError: baudrate must be of type str, not int"},
        {[&] { ql_arg_validate_type_or_none(QL_CONST_NONE, &ql_type_str, name); }, ""},
        {[&] { ql_arg_validate_type_or_none(small(1), &ql_type_str, name); },
         "TypeError: baudrate must be of type str or None, not int"},
        {[&] { EXPECT_EQ(ql_arg_validate_type_int(QL_CONST_TRUE, name), 1); }, ""},
        {[&] { ql_arg_validate_type_int(q(QL_QSTR_D5), name); }, "TypeError: baudrate must be of type int, not str"},
        {[&] { ql_arg_error_invalid(name); }, "ValueError: Invalid baudrate"},
        {[&] { ql_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const case_t &c : cases) {
        // The row number in the message is the way to find a failing entry, as many rows share the
        // same text.
        EXPECT_EQ(raised_text(c.check), c.error) << "case " << (&c - cases);
    }
}

} // namespace
