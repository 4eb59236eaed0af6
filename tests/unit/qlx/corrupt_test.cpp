// Damaged and hostile files: each is refused with the exception the format
// gives, never trusted (run under the sanitizers to see nothing is read or
// written out of bounds).
#include "qlx_fixture.h"

#include <cstring>

#include "py/bc0.h"

namespace {

// Feeds damaged .qlx files to the loader and checks that each ends in an expected exception, or
// loads where the damage does no harm. One part takes the file from valid() and cuts or changes it
// at every position; another builds files with one chosen defect each, next to close neighbours
// that must load; the last nests tuples and functions far too deep. load() returns the exception
// as text, with an empty string for success, and the tests judge by that text.
class QlxCorrupt : public QlxTest {
  protected:
    // A valid module with a bit of everything: both qstr forms, objects,
    // a child and jumps.
    std::string valid() {
        FunData child;
        child.sig = {2, 0, QL_SCOPE_FLAG_GENERATOR, 1, 0, 0};
        child.arg_names = {2};
        child.cells = {0};
        child.code = {0xB0, 0x67, 0x63}; // LOAD_FAST 0; YIELD_VALUE; RETURN_VALUE
        FunData top;
        top.sig = {2, 0, 0, 0, 0, 0};
        // LOAD_CONST_OBJ 0; STORE_NAME 1; MAKE_FUNCTION 0; POP_JUMP_IF_TRUE -3 ...; LOAD_CONST_NONE; RETURN_VALUE
        top.code = {0x23, 0x00, 0x16, 0x01, 0x32, 0x00, 0x43, 0x40 - 4, 0x51, 0x63};
        std::vector<uint8_t> data = top.bytes();
        QlxFile f;
        // The two counts are three qstrs and three objects. The tuple counts as one object, since
        // its two items are nested inside it, and the child's argument name 2 refers to the third
        // qstr, "arg".
        f.header().uint(3).uint(3).qstr_text("mod.py").qstr_static(QL_QSTR_len).qstr_text("arg");
        f.number_obj(QL_QLX_OBJ_INT, "123456789012345678901234567890");
        f.text_obj(QL_QLX_OBJ_STR, "s");
        f.byte(QL_QLX_OBJ_TUPLE).uint(2).number_obj(QL_QLX_OBJ_FLOAT, "1.5").byte(QL_QLX_OBJ_NONE);
        // The length word holds the byte count above its low three bits, and the 4 says that a
        // child count follows: 10 bytes with children would be 10 << 3 | 4 = 84. Without that bit
        // the loader would not expect the uint(1) and the child after the data.
        f.uint(data.size() << 3 | 4).raw(std::string(data.begin(), data.end())).uint(1).raw_code(child);
        return f.out;
    }

    static bool is_refusal(const std::string &error) {
        // rfind() with position 0 matches only at the start. An empty string does not match
        // either, so a file that loads does not count as refused.
        return error.rfind("ValueError: ", 0) == 0 || error.rfind("MemoryError", 0) == 0;
    }
};

// The two tests below damage this file. If it did not load to begin with, their refusals would
// prove nothing.
TEST_F(QlxCorrupt, TheBaseFileLoads) { ASSERT_EQ(load(valid()), ""); }

TEST_F(QlxCorrupt, EveryTruncationIsRefused) {
    std::string file = valid();
    // Starts at the empty file and stops one byte short of the whole, the only length that may
    // load.
    for (size_t len = 0; len < file.size(); len++) {
        std::string error = load(file.substr(0, len));
        EXPECT_TRUE(is_refusal(error)) << "cut at " << len << ": " << error;
    }
}

TEST_F(QlxCorrupt, EveryByteChangeIsRefusedOrHarmless) {
    std::string file = valid();
    for (size_t i = 0; i < file.size(); i++) {
        // Besides the fixed values, each byte gets its top bit flipped, which in a variable-length
        // number changes whether more bytes follow, and is raised by one, with 0xFF wrapping to 0.
        for (int b : {0x00, 0x01, 0x7F, 0x80, 0xFF, (uint8_t)file[i] ^ 0x80, ((uint8_t)file[i] + 1) & 0xFF}) {
            std::string changed = file;
            changed[i] = (char)b;
            std::string error = load(changed);
            // Success is allowed because some changes do not matter, such as another letter in a
            // string, and because a new value can equal the old one.
            EXPECT_TRUE(error.empty() || is_refusal(error) || error.rfind("SyntaxError", 0) == 0 ||
                        error.rfind("RuntimeError", 0) == 0)
                << "byte " << i << " = " << (int)b << ": " << error;
        }
    }
}

TEST_F(QlxCorrupt, BadTablesAndCodeAreRefused) {
    const char *incompatible = "ValueError: incompatible .qlx file";
    // The module has two qstrs and one object, so qstr operand 2 and object operand 1 are the
    // first ones out of range. The default frame has a single slot, enough for one value on the
    // stack.
    auto with_code = [](std::vector<uint8_t> code, size_t n_state = 1) {
        FunData f;
        f.sig.n_state = n_state;
        f.code = std::move(code);
        return QlxFile::module(2, 1).byte(QL_QLX_OBJ_NONE).raw_code(f).out;
    };
    auto with_fun = [](const FunData &f) { return QlxFile::module(2, 0).raw_code(f).out; };
    // The value stack and the handler stack have separate sizes. The same try/finally is refused
    // with sizes 1 and 1 and with 2 and 0, and loads with 2 and 1.
    auto with_handlers = [](std::vector<uint8_t> code, size_t n_state, size_t n_exc_stack) {
        FunData f;
        f.sig.n_state = n_state;
        f.sig.n_exc_stack = n_exc_stack;
        f.code = std::move(code);
        return QlxFile::module(2, 0).raw_code(f).out;
    };
    FunData arg_name_out_of_range;
    arg_name_out_of_range.sig.n_pos_args = 1;
    // Index 2 is one past the end, as with_fun() writes a table of two qstrs.
    arg_name_out_of_range.arg_names = {2};
    FunData name_out_of_range;
    name_out_of_range.name = 2;
    FunData cell_past_frame;
    cell_past_frame.cells = {1};
    FunData args_past_frame;
    // Two positional arguments and the slot for the extra ones need three places, but the frame
    // has two.
    args_past_frame.sig = {2, 0, QL_SCOPE_FLAG_VARARGS, 2, 0, 0};
    args_past_frame.arg_names = {1, 1};
    FunData more_defaults_than_args;
    // Two defaults for a single positional argument.
    more_defaults_than_args.sig = {1, 0, 0, 1, 0, 2};
    more_defaults_than_args.arg_names = {1};
    // A set top bit says that another byte follows, so this number runs on for twenty bytes before
    // the zero ends it.
    std::vector<uint8_t> long_signature(20, 0x80);
    long_signature.push_back(0);
    // A short jump operand is the distance plus 0x40, counted from the byte after the operand. In
    // {0x42, 0x40 + 1, 0x63} that is 2 + 1 = 3, just past the last byte; in {0x51, 0x44, 0x40 - 3,
    // ...} it is 3 - 3 = 0, the first opcode, which is valid. Locals share the frame with the
    // stack: storing to local 1 takes two slots, so one value on the stack needs a frame of three,
    // and two is refused.
    const struct {
        const char *what;
        std::string file;
        const char *error;
    } cases[] = {
        {"empty file", "", incompatible},
        {"no qstrs", QlxFile().header().uint(0).uint(0).out, incompatible},
        {"huge qstr count", QlxFile().header().uint(SIZE_MAX / 2).uint(0).out, "MemoryError: memory allocation failed"},
        {"huge object count", QlxFile().header().uint(1).uint(SIZE_MAX / 4).out, "MemoryError: memory allocation failed"},
        {"varint too long", QlxFile().header().raw(std::string(8, '\x81')).byte(0).out, incompatible},
        {"static qstr past the table", QlxFile().header().uint(1).uint(0).qstr_static(QL_QSTRnumber_of_static).out,
         incompatible},
        {"qstr too long", QlxFile().header().uint(1).uint(0).qstr_text(std::string(300, 'a')).out, incompatible},
        {"qstr not UTF-8", QlxFile().header().uint(1).uint(0).qstr_text("\xff\xfe").out, incompatible},
        {"object type 0", QlxFile::module(2, 1).byte(0).out, incompatible},
        {"object type 11", QlxFile::module(2, 1).byte(11).out, incompatible},
        {"str not UTF-8", QlxFile::module(2, 1).text_obj(QL_QLX_OBJ_STR, "\xc3").out, incompatible},
        {"huge str", QlxFile::module(2, 1).byte(QL_QLX_OBJ_STR).uint(SIZE_MAX - 1).out, "MemoryError: memory allocation failed"},
        {"bad int", QlxFile::module(2, 1).number_obj(QL_QLX_OBJ_INT, "12x").out,
         "ValueError: invalid syntax for integer with base 10"},
        {"huge tuple", QlxFile::module(2, 1).byte(QL_QLX_OBJ_TUPLE).uint(SIZE_MAX / 2).out, "MemoryError: memory allocation failed"},
        {"native kind", QlxFile::module(2, 0).uint(5 << 3 | 1).out, incompatible},
        {"function data past the end", QlxFile::module(2, 0).uint(100 << 3).raw("\x00\x02\x01\x51\x63").out,
         incompatible},
        {"simple name past the qstr table", with_fun(name_out_of_range), incompatible},
        {"argument name past the qstr table", with_fun(arg_name_out_of_range), incompatible},
        {"cell past the frame", with_fun(cell_past_frame), incompatible},
        {"arguments past the frame", with_fun(args_past_frame), incompatible},
        {"more defaults than arguments", with_fun(more_defaults_than_args), incompatible},
        {"code info larger than the function data",
         QlxFile::module(2, 0).uint(9 << 3).raw(std::string("\x00\xfe\xfe\xfe\xfe\xfe\x7e\x51\x63", 9)).out,
         incompatible},
        {"endless signature",
         QlxFile::module(2, 0).uint(long_signature.size() << 3).raw({long_signature.begin(), long_signature.end()}).out,
         incompatible},
        {"no code", with_code({}), incompatible},
        {"falls off the end", with_code({0x51}), incompatible},
        {"undefined opcode", with_code({0x00, 0x63}), incompatible},
        {"undefined multi opcode", with_code({0xD5, 0x63}), incompatible},
        {"qstr operand past the table", with_code({0x11, 0x02, 0x63}), incompatible},
        {"object operand past the table", with_code({0x23, 0x01, 0x63}), incompatible},
        {"child operand without children", with_code({0x32, 0x00, 0x63}), incompatible},
        {"local past the frame", with_code({0x24, 0x01, 0x63}), incompatible},
        {"multi local past the frame", with_code({0xB1, 0x63}), incompatible},
        {"operand cut by the end", with_code({0x63, 0x11}), incompatible},
        {"jump past the end", with_code({0x42, 0x40 + 1, 0x63}), incompatible},
        {"jump before the start", with_code({0x42, 0x40 - 3, 0x63}), incompatible},
        {"jump into an operand", with_code({0x42, 0x40 + 1, 0x23, 0x00, 0x63}), incompatible},
        {"unsigned two-byte jump past the end", with_code({0x4B, 0xFF, 0x7F, 0x63}, 4), incompatible},
        {"valid jump", with_code({0x42, 0x40 + 0, 0x51, 0x63}), ""},
        {"valid backward jump", with_code({0x51, 0x44, 0x40 - 3, 0x51, 0x63}), ""},
        {"valid two-byte jump", with_code({0x42, 0x80, 0x80, 0x51, 0x63}), ""},
        // The value stack and the handler stack stay inside the frame.
        {"stack past the frame", with_code({0x51, 0x51, 0x63}), incompatible},
        {"return of nothing", with_code({0x63}), incompatible},
        {"pop of an empty stack", with_code({0x59, 0x51, 0x63}), incompatible},
        {"loop that keeps pushing", with_code({0x51, 0x42, 0x40 - 3}, 100), incompatible},
        {"stack into the locals", with_code({0x51, 0xC1, 0x51, 0x63}, 2), incompatible},
        {"locals leave room", with_code({0x51, 0xC1, 0x51, 0x63}, 3), ""},
        {"call of more than the stack", with_code({0x51, 0x34, 0x01, 0x63}, 4), incompatible},
        {"finally without room for a return", with_handlers({0x49, 0x01, 0x51, 0x5D, 0x51, 0x63}, 1, 1), incompatible},
        {"handler past the handler stack", with_handlers({0x49, 0x01, 0x51, 0x5D, 0x51, 0x63}, 2, 0), incompatible},
        {"valid try/finally", with_handlers({0x49, 0x01, 0x51, 0x5D, 0x51, 0x63}, 2, 1), ""},
        {"END_FINALLY with no handler", with_handlers({0x51, 0x5D, 0x51, 0x63}, 2, 1), incompatible},
        {"POP_EXCEPT_JUMP with no handler", with_handlers({0x4A, 0x00, 0x51, 0x63}, 2, 1), incompatible},
        {"unwinding more handlers than are set up", with_handlers({0x40, 0x01, 0x01, 0x51, 0x63}, 3, 1),
         incompatible},
    };
    for (const auto &c : cases) { // messages that carry a size are compared up to it
        std::string error = load(c.file);
        // For a case that must load, the whole message is compared. Cutting it to the length of
        // the empty expected text would make any error look like success.
        EXPECT_EQ(error.substr(0, *c.error ? strlen(c.error) : std::string::npos), c.error) << c.what;
    }
}

TEST_F(QlxCorrupt, DeepNestingIsARecursionErrorNotACrash) {
    QlxFile tuples = QlxFile::module(2, 1);
    // Every tuple says it holds one more item, and the file ends without an innermost value. The
    // depth limit has to act on the way down, before the end of the data is reached.
    for (int i = 0; i < 100000; i++) {
        tuples.byte(QL_QLX_OBJ_TUPLE).uint(1);
    }
    std::string error = load(tuples.out);
    EXPECT_EQ(error.rfind("RuntimeError: maximum recursion depth exceeded", 0), 0u) << error;

    FunData f;
    std::vector<uint8_t> data = f.bytes();
    QlxFile codes = QlxFile::module(2, 0);
    for (int i = 0; i < 100000; i++) {
        // The same for functions: each announces one child, so raw code is nested 100000 deep.
        codes.uint(data.size() << 3 | 4).raw({data.begin(), data.end()}).uint(1);
    }
    error = load(codes.out);
    EXPECT_EQ(error.rfind("RuntimeError: maximum recursion depth exceeded", 0), 0u) << error;
}

} // namespace
