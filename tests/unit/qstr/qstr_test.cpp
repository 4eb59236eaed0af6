// Interned strings: the fixed ids, the hash, lookup through the pools and
// interning into run-time pools and chunks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/mem.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/gc/heap_fixture.h"

namespace {

struct static_entry {
    qstr id;
    const char *text;
};

// Compiled module files name these entries by id: the order must not move.
const static_entry static_pool[] = {
    {0, ""}, {1, ""}, {2, "__dir__"}, {3, "\n"}, {4, " "}, {5, "*"}, {6, "/"}, {7, "<module>"},
    {8, "_"}, {9, "__call__"}, {10, "__class__"}, {11, "__delitem__"}, {12, "__enter__"},
    {13, "__exit__"}, {14, "__getattr__"}, {15, "__getitem__"}, {16, "__hash__"}, {17, "__init__"},
    {18, "__int__"}, {19, "__iter__"}, {20, "__len__"}, {21, "__main__"}, {22, "__module__"},
    {23, "__name__"}, {24, "__new__"}, {25, "__next__"}, {26, "__qualname__"}, {27, "__repr__"},
    {28, "__setitem__"}, {29, "__str__"}, {30, "ArithmeticError"}, {31, "AssertionError"},
    {32, "AttributeError"}, {33, "BaseException"}, {34, "EOFError"}, {35, "Ellipsis"},
    {36, "Exception"}, {37, "GeneratorExit"}, {38, "ImportError"}, {39, "IndentationError"},
    {40, "IndexError"}, {41, "KeyError"}, {42, "KeyboardInterrupt"}, {43, "LookupError"},
    {44, "MemoryError"}, {45, "NameError"}, {46, "NoneType"}, {47, "NotImplementedError"},
    {48, "OSError"}, {49, "OverflowError"}, {50, "RuntimeError"}, {51, "StopIteration"},
    {52, "SyntaxError"}, {53, "SystemExit"}, {54, "TypeError"}, {55, "ValueError"},
    {56, "ZeroDivisionError"}, {57, "abs"}, {58, "all"}, {59, "any"}, {60, "append"}, {61, "args"},
    {62, "bool"}, {63, "builtins"}, {64, "bytearray"}, {65, "bytecode"}, {66, "bytes"},
    {67, "callable"}, {68, "chr"}, {69, "classmethod"}, {70, "clear"}, {71, "close"}, {72, "const"},
    {73, "copy"}, {74, "count"}, {75, "dict"}, {76, "dir"}, {77, "divmod"}, {78, "end"},
    {79, "endswith"}, {80, "eval"}, {81, "exec"}, {82, "extend"}, {83, "find"}, {84, "format"},
    {85, "from_bytes"}, {86, "get"}, {87, "getattr"}, {88, "globals"}, {89, "hasattr"},
    {90, "hash"}, {91, "id"}, {92, "index"}, {93, "insert"}, {94, "int"}, {95, "isalpha"},
    {96, "isdigit"}, {97, "isinstance"}, {98, "islower"}, {99, "isspace"}, {100, "issubclass"},
    {101, "isupper"}, {102, "items"}, {103, "iter"}, {104, "join"}, {105, "key"}, {106, "keys"},
    {107, "len"}, {108, "list"}, {109, "little"}, {110, "locals"}, {111, "lower"}, {112, "lstrip"},
    {113, "main"}, {114, "map"}, {115, "quillon"}, {116, "next"}, {117, "object"}, {118, "open"},
    {119, "ord"}, {120, "pop"}, {121, "popitem"}, {122, "pow"}, {123, "print"}, {124, "range"},
    {125, "read"}, {126, "readinto"}, {127, "readline"}, {128, "remove"}, {129, "replace"},
    {130, "repr"}, {131, "reverse"}, {132, "rfind"}, {133, "rindex"}, {134, "round"},
    {135, "rsplit"}, {136, "rstrip"}, {137, "self"}, {138, "send"}, {139, "sep"}, {140, "set"},
    {141, "setattr"}, {142, "setdefault"}, {143, "sort"}, {144, "sorted"}, {145, "split"},
    {146, "start"}, {147, "startswith"}, {148, "staticmethod"}, {149, "step"}, {150, "stop"},
    {151, "str"}, {152, "strip"}, {153, "sum"}, {154, "super"}, {155, "throw"}, {156, "to_bytes"},
    {157, "tuple"}, {158, "type"}, {159, "update"}, {160, "upper"}, {161, "utf-8"}, {162, "value"},
    {163, "values"}, {164, "write"}, {165, "zip"}, {166, "<dictcomp>"}, {167, "<genexpr>"},
    {168, "<lambda>"}, {169, "<listcomp>"}, {170, "<setcomp>"}, {171, "__abs__"}, {172, "__add__"},
    {173, "__and__"}, {174, "__bool__"}, {175, "__complex__"}, {176, "__contains__"},
    {177, "__delete__"}, {178, "__divmod__"}, {179, "__eq__"}, {180, "__float__"},
    {181, "__floordiv__"}, {182, "__ge__"}, {183, "__get__"}, {184, "__gt__"}, {185, "__iadd__"},
    {186, "__invert__"}, {187, "__isub__"}, {188, "__le__"}, {189, "__lshift__"}, {190, "__lt__"},
    {191, "__matmul__"}, {192, "__mod__"}, {193, "__mul__"}, {194, "__ne__"}, {195, "__neg__"},
    {196, "__or__"}, {197, "__pos__"}, {198, "__pow__"}, {199, "__radd__"}, {200, "__rand__"},
    {201, "__rfloordiv__"}, {202, "__rlshift__"}, {203, "__rmatmul__"}, {204, "__rmod__"},
    {205, "__rmul__"}, {206, "__ror__"}, {207, "__rpow__"}, {208, "__rrshift__"},
    {209, "__rshift__"}, {210, "__rsub__"}, {211, "__rtruediv__"}, {212, "__rxor__"},
    {213, "__set__"}, {214, "__sub__"}, {215, "__truediv__"}, {216, "__xor__"},
};

// The collector scans the C stack too, as the run cycle's does: a chunk
// being filled is held only there until its text joins a pool.
class Qstr : public HeapTest {
protected:
    // The heap must exist before the interned strings start on it. The 1 << 20 bytes let it grow
    // freely until a test cuts port_avail down.
    void SetUp() override {
        HeapTest::SetUp();
        heap_test::scan_stack = true;
        heap_test::port_avail = 1 << 20;
        qstr_init();
    }
    // Resets the pools while the heap they live in still stands, so that last_pool does not point
    // into it afterwards.
    void TearDown() override {
        qstr_reset();
        HeapTest::TearDown();
    }

    // Takes every free block but n, so the next allocations fail or fit.
    // Only this test's vector holds the blocks: collecting is off from now.
    void fill_heap_leaving(size_t n_blocks) {
        // With nothing more to be had from the port, the loop below ends when m_malloc_maybe
        // returns null instead of raising.
        heap_test::port_avail = 0;
        QL_STATE_MEM(gc_auto_collect_enabled) = 0;
        std::vector<void *> blocks;
        while (void *p = m_malloc_maybe(16)) {
            blocks.push_back(p);
        }
        // Gives back the blocks taken last. n_blocks must not exceed the number taken, as back()
        // needs a vector that is not empty.
        for (size_t i = 0; i < n_blocks; i++) {
            m_free(blocks.back());
            blocks.pop_back();
        }
    }

    // The tests compare this with zero only, to show that a call took nothing from the heap.
    size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
};

// Runs body and gives what it raised in the form "RuntimeError: name too long".
template <typename F>
std::string raised_text(F body) {
    return obj_test::exc_text(obj_test::raised(body));
}

// Builds the text from the stored length instead of stopping at the NUL, so a wrong length shows
// up as a wrong text.
std::string text_of(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return std::string((const char *)data, len);
}

// Callers pass the result's c_str() straight on: the temporary lives to the end of that
// expression, and interning makes its own copy.
std::string numbered(const char *stem, int n) {
    return std::string(stem) + std::to_string(n);
}

TEST_F(Qstr, StaticPoolHasTheFixedIdsInOrder) {
    // The table has 217 rows, ids 0 to 216. Adding or removing a fixed entry without changing the
    // table stops the build.
    static_assert(sizeof(static_pool) / sizeof(static_pool[0]) == QL_QSTRnumber_of_static);
    for (const static_entry &e : static_pool) {
        SCOPED_TRACE(e.id);
        EXPECT_STREQ(qstr_str(e.id), e.text);
        EXPECT_EQ(qstr_len(e.id), strlen(e.text));
        // Ids 0 and 1 both have the empty text and a lookup of it gives 1, so id 0 cannot be found
        // by its text.
        if (e.id != QL_QSTRnull) {
            EXPECT_EQ(qstr_find_strn(e.text, strlen(e.text)), e.id);
        }
    }
    // No text hashes to 0, because a fold of 0 is stored as 1; this value therefore belongs to the
    // null id alone.
    EXPECT_EQ(qstr_hash(QL_QSTRnull), 0);
    EXPECT_EQ(qstr_len(QL_QSTRnull), 0u);
}

// Characters that an identifier cannot hold are spelled as names, so "<module>" becomes
// _lt_module_gt_ and "utf-8" becomes utf_hyphen_8. The static asserts make a moved id a build
// error instead of a failed test.
TEST_F(Qstr, EnumeratorsSpellTextsWithEscapes) {
    static_assert(QL_QSTRnull == 0 && QL_QSTR_ == 1);
    static_assert(QL_QSTR__0x0a_ == 3 && QL_QSTR__space_ == 4 && QL_QSTR__star_ == 5);
    static_assert(QL_QSTR__slash_ == 6 && QL_QSTR__lt_module_gt_ == 7);
    static_assert(QL_QSTR___hash__ == 16 && QL_QSTR___init__ == 17 && QL_QSTR___name__ == 23);
    static_assert(QL_QSTR_quillon == 115 && QL_QSTR_utf_hyphen_8 == 161);
    static_assert(QL_QSTR___lt__ == 190 && QL_QSTR___xor__ == 216);
    // The fixed ids come first; other compile-time texts take the ids from QL_QSTRnumber_of_static
    // up to QL_QSTRnumber_of, where run-time ids begin.
    EXPECT_GE(QL_QSTRnumber_of, QL_QSTRnumber_of_static);
}

// The fold starts at 5, and each byte multiplies it by 33 and xors the byte in, keeping eight
// bits. For "\xff\x80": 165 ^ 255 = 90, then 90 * 33 = 2970, whose low byte is 154, and 154 ^ 128
// = 26.
TEST_F(Qstr, HashIsTheLowByteOfTimes33XorNeverZero) {
    struct {
        const char *text;
        size_t len;
        qstr_hash_t hash;
    } cases[] = {
        {"", 0, 5},
        {"a", 1, 196},         // (5 * 33) ^ 'a'
        {"\xa5", 1, 1},        // (5 * 33) ^ 0xa5 is 0, stored as 1
        {"__init__", 8, 95},
        {"\xff\x80", 2, 26},   // bytes above 0x7f are unsigned
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qstr_compute_hash((const uint8_t *)c.text, c.len), c.hash);
    }
    // The hashes stored in the compile-time pool must agree with those computed at run time, since
    // a lookup computes its own.
    EXPECT_EQ(qstr_hash(QL_QSTR___init__), 95);
    EXPECT_EQ(qstr_hash(QL_QSTR_), 5);
}

TEST_F(Qstr, HashOfATextGoesOnFromItsPrefixsHash) {
    // "hl" folds to 0 and "hm" to 1: both are stored as 1, which does not
    // tell the fold, so going on from them is refused; any other prefix
    // hash gives the whole text's hash without reading the prefix again.
    const char *texts[] = {"hlx", "hmx", "\xa5q", "__init__", "w123", "pt", "a", "hlhmptpu_hlhmptpu"};
    for (const char *text : texts) {
        size_t len = strlen(text);
        qstr_hash_t whole = qstr_compute_hash((const uint8_t *)text, len);
        // Both ends are included: split 0 goes on from the empty text's hash 5, and split len has
        // no bytes left to add.
        for (size_t split = 0; split <= len; ++split) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(split));
            qstr_hash_t prefix = qstr_compute_hash((const uint8_t *)text, split);
            qstr_hash_t extended = qstr_extend_hash(prefix, (const uint8_t *)text + split, len - split);
            // A prefix hash of 1 gives 0 even when nothing is left to add: "pt" folds to 1, so its
            // split at 2 expects 0 although the whole hash is 1.
            EXPECT_EQ(extended, prefix == 1 ? 0 : whole);
        }
    }
    // After 'h' the fold is 205, and 205 * 33 has the low byte 109. 'm' is 109, which gives 0, and
    // 'l' is 108, which gives 1; the stored hash is 1 for both.
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"hl", 2), 1);
    EXPECT_EQ(qstr_compute_hash((const uint8_t *)"hm", 2), 1);
    EXPECT_EQ(qstr_extend_hash(0, (const uint8_t *)"x", 1), 0) << "an unknown hash stays unknown";
}

// The empty text has a fixed id, so neither finding nor interning it may allocate a chunk or add a
// pool. The last two checks also show that qstr_init() leaves the heap unused.
TEST_F(Qstr, EmptyTextIsIdOneWithoutTouchingThePools) {
    EXPECT_EQ(qstr_find_strn("", 0), QL_QSTR_);
    EXPECT_EQ(qstr_from_strn("", 0), QL_QSTR_);
    EXPECT_EQ(qstr_from_str(""), QL_QSTR_);
    EXPECT_EQ(heap_used(), 0u);
    EXPECT_EQ(QL_STATE_VM(last_pool), &ql_qstr_const_pool);
}

TEST_F(Qstr, CompileTimeTextsInternWithoutAllocating) {
    EXPECT_EQ(qstr_from_str("__init__"), 17u);
    EXPECT_EQ(qstr_from_str("quillon"), 115u);
    EXPECT_EQ(qstr_from_str("__xor__"), 216u);
    // The length decides, not the NUL: the first 8 bytes are "<module>", and "xyz" must not be
    // looked at.
    EXPECT_EQ(qstr_from_strn("<module>xyz", 8), QL_QSTR__lt_module_gt_);
    EXPECT_EQ(heap_used(), 0u);
}

TEST_F(Qstr, PrefixesAndExtensionsOfATextAreDistinct) {
    // "__in" is a prefix of "__init__", "__init__x" extends it: the length
    // check keeps them apart.
    EXPECT_EQ(qstr_find_strn("__in", 4), QL_QSTRnull);
    EXPECT_EQ(qstr_find_strn("__init__x", 9), QL_QSTRnull);
    qstr q = qstr_from_str("__in");
    // The first run-time id, which also shows that the two failed lookups above added nothing.
    EXPECT_EQ(q, QL_QSTRnumber_of);
    EXPECT_EQ(qstr_from_str("__init__"), QL_QSTR___init__);
    // The same lookup that gave null before now reaches the run-time pool.
    EXPECT_EQ(qstr_find_strn("__in", 4), q);
}

TEST_F(Qstr, InterningTwiceGivesTheSameIdAndText) {
    qstr a = qstr_from_str("first_runtime_name");
    qstr b = qstr_from_str("second_runtime_name");
    EXPECT_EQ(a, QL_QSTRnumber_of);
    EXPECT_EQ(b, a + 1);
    // Interning looks a text up before adding it, so a repeat gives the old id and the ids stay
    // consecutive.
    EXPECT_EQ(qstr_from_str("first_runtime_name"), a);
    EXPECT_EQ(qstr_find_strn("second_runtime_name", 19), b);
    EXPECT_STREQ(qstr_str(a), "first_runtime_name");
    EXPECT_EQ(qstr_len(b), 19u);
    EXPECT_EQ(qstr_hash(a), qstr_compute_hash((const uint8_t *)"first_runtime_name", 18));
    // The copy is the pool's own: the caller's buffer may change.
    char buffer[] = "volatile";
    qstr c = qstr_from_str(buffer);
    buffer[0] = 'V';
    EXPECT_EQ(text_of(c), "volatile");
}

// A full pool is never enlarged, since the next one is chained in front of it with twice the room.
// The counts from qstr_pool_info() cover run-time pools only: one pool is reported although the
// two compile-time pools lie beneath it.
TEST_F(Qstr, RunTimePoolsDoubleFromTwenty) {
    size_t n_pool, n_qstr, n_bytes, n_total;
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(qstr_from_str(numbered("name", i).c_str()), QL_QSTRnumber_of + i);
    }
    qstr_pool_info(&n_pool, &n_qstr, &n_bytes, &n_total);
    EXPECT_EQ(n_pool, 1u);
    EXPECT_EQ(n_qstr, 20u);
    EXPECT_EQ(QL_STATE_VM(last_pool)->alloc, 20u);

    // The 21st text finds the first pool full and opens the second. Its total_prev_len counts the
    // ids in all older pools, so an entry's id is that number plus its index, here index 0.
    EXPECT_EQ(qstr_from_str("name20"), QL_QSTRnumber_of + 20);
    qstr_pool_info(&n_pool, &n_qstr, &n_bytes, &n_total);
    EXPECT_EQ(n_pool, 2u);
    EXPECT_EQ(n_qstr, 21u);
    EXPECT_EQ(QL_STATE_VM(last_pool)->alloc, 40u);
    EXPECT_EQ(QL_STATE_VM(last_pool)->total_prev_len, QL_QSTRnumber_of + 20);
    // name0 to name9 take 6 bytes each and name10 to name20 take 7, so 60 + 77 = 137.
    EXPECT_EQ(n_bytes, 10u * 6 + 11u * 7);  // texts and their NULs

    // Every id resolves through the chain, old pools included.
    for (int i = 0; i <= 20; i++) {
        EXPECT_EQ(text_of(QL_QSTRnumber_of + i), numbered("name", i));
    }
}

// Resetting goes back to the compile-time pools and lets go of the chunk being filled, so the next
// text starts afresh.
TEST_F(Qstr, ResetForgetsRunTimeTexts) {
    qstr q = qstr_from_str("ephemeral");
    qstr_reset();
    EXPECT_EQ(QL_STATE_VM(last_pool), &ql_qstr_const_pool);
    EXPECT_EQ(QL_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("ephemeral", 9), QL_QSTRnull);
    // The id is handed out again for another text, so ids of run-time texts must not be kept
    // across a reset.
    EXPECT_EQ(qstr_from_str("another"), q);
    EXPECT_EQ(qstr_find_strn("__init__", 8), QL_QSTR___init__);
}

// Follows one chunk through its life: filled, found unable to grow, shrunk and replaced, then the
// replacement grown in place. The addresses returned by qstr_str() show which chunk a text went
// to.
TEST_F(Qstr, ShortTextsShareChunksThatGrowInPlace) {
    qstr first = qstr_from_str("n0");
    const char *chunk = qstr_str(first);
    EXPECT_EQ((const char *)QL_STATE_VM(qstr_last_chunk), chunk);
    EXPECT_EQ(QL_STATE_VM(qstr_last_alloc), 128u);
    for (int i = 1; i < 10; i++) {
        // Each text takes 3 bytes with its NUL, so text i starts at offset 3 * i and ten of them
        // use 30.
        EXPECT_EQ(qstr_str(qstr_from_str(numbered("n", i).c_str())), chunk + 3 * i);
    }
    EXPECT_EQ(QL_STATE_VM(qstr_last_used), 30u);

    // The pool was allocated right after the first chunk, so it cannot grow:
    // a new chunk takes the text and the old one is shrunk to what it holds.
    qstr big = qstr_from_str(std::string(120, 'x').c_str());
    // The text needs 121 bytes, and 30 + 121 = 151 does not fit in 128. Texts already handed out
    // must keep their addresses, so the old chunk cannot be moved to make room.
    EXPECT_NE(qstr_str(big), chunk + 30);
    EXPECT_EQ((const char *)QL_STATE_VM(qstr_last_chunk), qstr_str(big));
    EXPECT_EQ(QL_STATE_VM(qstr_last_used), 121u);

    // Nothing follows the second chunk: it grows in place.
    qstr tail = qstr_from_str("a_tail_of_twenty_one");
    EXPECT_EQ(qstr_str(tail), qstr_str(big) + 121);
    // The tail needs 21 bytes and only 128 - 121 = 7 are free. The chunk grows by the full 21, to
    // 149, of which 142 are used.
    EXPECT_EQ(QL_STATE_VM(qstr_last_alloc), 128u + 21);
    EXPECT_EQ(text_of(tail), "a_tail_of_twenty_one");
    EXPECT_HEAP_SOUND();
}

TEST_F(Qstr, ManyTextsOfEveryLengthStayIntact) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; i++) {
        // Lengths go up to 249 letters plus 3 digits, 252 bytes, which stays within the limit of
        // 255. The number at the end makes each text different, so the ids below can be expected
        // to run without gaps.
        texts.push_back(numbered(std::string(i % 250, (char)('a' + i % 26)).c_str(), i));
    }
    std::vector<qstr> ids;
    for (const std::string &t : texts) {
        ids.push_back(qstr_from_strn(t.data(), t.size()));
    }
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids[i], QL_QSTRnumber_of + i);
        EXPECT_EQ(text_of(ids[i]), texts[i]);
        // The NUL is stored besides the counted bytes, even for texts interned by length.
        EXPECT_EQ(qstr_str(ids[i])[texts[i].size()], '\0');
        EXPECT_EQ(qstr_find_strn(texts[i].data(), texts[i].size()), ids[i]);
    }
}

TEST_F(Qstr, RunTimeTextsSurviveCollections) {
    // The pools hang off the state's roots and hold the chunks.
    std::vector<qstr> ids;
    // The first two pools hold 20 + 40 texts, so 100 need at least a third and the collector has
    // to follow the chain. The vector keeps ids, not pointers, so it keeps no text alive.
    for (int i = 0; i < 100; i++) {
        ids.push_back(qstr_from_str(numbered("survivor_", i).c_str()));
    }
    collect_roots_only();
    EXPECT_HEAP_SOUND();
    // Overwrites whatever the collection freed: a pool or chunk lost by mistake would now read as
    // 0xee bytes instead of still looking right.
    for (int i = 0; i < 200; i++) {
        memset(m_malloc(64), 0xee, 64);  // garbage that would reuse freed blocks
    }
    collect_roots_only();
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(text_of(ids[i]), numbered("survivor_", i));
        EXPECT_EQ(qstr_find_strn(qstr_str(ids[i]), qstr_len(ids[i])), ids[i]);
    }
}

// A pool entry has one byte for its length, so 255 is the largest that fits and 256 would wrap to
// 0.
TEST_F(Qstr, LongestTextIs255Bytes) {
    std::string longest(255, 'L');
    qstr q = qstr_from_strn(longest.data(), longest.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(text_of(q), longest);

    std::string too_long(256, 'L');
    EXPECT_EQ(raised_text([&] { qstr_from_strn(too_long.data(), too_long.size()); }),
              "RuntimeError: name too long");
    // Looking up a text that is too long just finds nothing; interning it is what raises.
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), QL_QSTRnull);
}

// The pool built here is laid out as the code expects: the header, 20 text pointers, 20 hash
// bytes, then 20 length bytes. It claims 65535 - 19 = 65516 earlier ids and 19 entries of its own,
// so the one free slot has id 65516 + 19 = 65535.
TEST_F(Qstr, IdsStayBelow65536) {
    // Pretend the pools already hold ids up to 65535.
    qstr_pool_t *pool = (qstr_pool_t *)m_malloc(sizeof(qstr_pool_t) + 20 * (sizeof(char *) + 2));
    *pool = {&ql_qstr_const_pool, 65535 - 19, 0, 20, 19, (qstr_hash_t *)&pool->qstrs[20], (qstr_len_t *)&pool->qstrs[20] + 20};
    // The entries counted as taken need readable texts, since a search may go through them.
    for (size_t i = 0; i < 19; i++) {
        pool->qstrs[i] = "";
    }
    QL_STATE_VM(last_pool) = pool;
    EXPECT_EQ(qstr_from_str("last_one"), 65535u);
    EXPECT_EQ(raised_text([] { qstr_from_str("one_too_many"); }), "RuntimeError: too many interned strings");
    EXPECT_EQ(qstr_find_strn("one_too_many", 12), QL_QSTRnull);
    // A text already interned is still found when no ids are left, because the lookup comes before
    // the check for room.
    EXPECT_EQ(qstr_from_str("last_one"), 65535u);
}

// With no block free, neither a full chunk nor an exact one can be had. The state must stay as it
// was, so that a later try works.
TEST_F(Qstr, FailedChunkAllocationChangesNothing) {
    fill_heap_leaving(0);
    EXPECT_TRUE(raises_memory_error([] { qstr_from_str("unlucky"); }));
    // "unlucky" takes 7 bytes and a NUL: the error reports the exact size of the last attempt, not
    // the 128 of a full chunk.
    EXPECT_EQ(heap_test::memory_error_bytes, 8u);
    EXPECT_EQ(QL_STATE_VM(last_pool), &ql_qstr_const_pool);
    EXPECT_EQ(QL_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("unlucky", 7), QL_QSTRnull);
    heap_test::port_avail = 1 << 20;
    // The failed try used up no id, so the text gets the first run-time one.
    EXPECT_EQ(qstr_from_str("unlucky"), QL_QSTRnumber_of);
}

TEST_F(Qstr, FailedPoolAllocationDropsTheChunk) {
    // One free block: the 128-byte chunk fails, the exact 6 bytes fit, and
    // then the pool does not.
    fill_heap_leaving(1);
    EXPECT_TRUE(raises_memory_error([] { qstr_from_str("tight"); }));
    // The chunk was allocated before the pool failed. Keeping it would leave a chunk for a text
    // that no pool names.
    EXPECT_EQ(QL_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(QL_STATE_VM(last_pool), &ql_qstr_const_pool);
    EXPECT_EQ(qstr_find_strn("tight", 5), QL_QSTRnull);

    heap_test::port_avail = 1 << 20;
    EXPECT_EQ(qstr_from_str("tight"), QL_QSTRnumber_of);
    EXPECT_EQ(text_of(QL_QSTRnumber_of), "tight");
    // The retry starts a chunk of the usual size, not the 6-byte one made when memory was short.
    EXPECT_EQ(QL_STATE_VM(qstr_last_alloc), 128u);
}

// Bisection relies on this order, which the compiler cannot check. The fixed pool beneath is
// ordered by id instead and must not be marked as sorted.
TEST_F(Qstr, ConstantPoolIsSortedAndEveryEntryIsFound) {
    const qstr_pool_t &pool = ql_qstr_const_pool;
    EXPECT_TRUE(pool.is_sorted);
    EXPECT_EQ(pool.prev, &ql_qstr_const_pool_static);
    EXPECT_EQ(pool.total_prev_len, QL_QSTRnumber_of_static);
    EXPECT_EQ(pool.total_prev_len + pool.len, QL_QSTRnumber_of);
    EXPECT_FALSE(ql_qstr_const_pool_static.is_sorted);
    for (size_t i = 0; i < pool.len; i++) {
        // Strictly less also rules out duplicates, which would give one text two ids.
        if (i > 0) {
            EXPECT_LT(strcmp(pool.qstrs[i - 1], pool.qstrs[i]), 0) << pool.qstrs[i];
        }
        qstr q = pool.total_prev_len + i;
        EXPECT_EQ(qstr_find_strn(pool.qstrs[i], strlen(pool.qstrs[i])), q);
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash((const uint8_t *)pool.qstrs[i], strlen(pool.qstrs[i])));
    }
}

// A sorted pool laid over the flash pools, to search by bisection: proper
// prefixes, shared prefixes and bytes above 0x7f (which sort last).
TEST_F(Qstr, SortedPoolIsSearchedByBisection) {
    const char *const texts[] = {"abc", "abcd", "abcde", "abd", "b", "ba", "zz", "\x80", "\xff\x01"};
    const size_t n = sizeof(texts) / sizeof(texts[0]);
    // These arrays and the storage below belong to the test, not to the interpreter's heap; the
    // pool only points at the hashes and lengths.
    qstr_hash_t hashes[n];
    qstr_len_t lengths[n];
    std::vector<unsigned char> storage(sizeof(qstr_pool_t) + n * sizeof(const char *));
    qstr_pool_t *pool = (qstr_pool_t *)storage.data();
    *pool = {&ql_qstr_const_pool, QL_QSTRnumber_of, 1, n, n, hashes, lengths};
    for (size_t i = 0; i < n; i++) {
        pool->qstrs[i] = texts[i];
        lengths[i] = (qstr_len_t)strlen(texts[i]);
        hashes[i] = qstr_compute_hash((const uint8_t *)texts[i], lengths[i]);
        // strcmp compares bytes as unsigned, so "\x80" comes after "zz". An unsorted list would
        // make the lookups below meaningless, hence an ASSERT.
        if (i > 0) {
            ASSERT_LT(strcmp(texts[i - 1], texts[i]), 0);
        }
    }
    // Done after the loop, so an ASSERT that returns early does not leave last_pool pointing at
    // locals that are gone.
    QL_STATE_VM(last_pool) = pool;
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(qstr_find_strn(texts[i], lengths[i]), QL_QSTRnumber_of + i);
    }
    // Each absent text probes a different gap: "a" and "ab" lie before the first entry, "abce"
    // between "abcde" and "abd", "c" between "ba" and "zz", "zzz" and "\x7f" before "\x80", and
    // "\xff" just before the entry it is a prefix of.
    for (const char *absent : {"ab", "abce", "a", "c", "zzz", "\x7f", "\xff"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(qstr_find_strn(absent, strlen(absent)), QL_QSTRnull);
    }
    // A miss in the sorted pool must go on to the pools beneath it.
    EXPECT_EQ(qstr_find_strn("__init__", 8), QL_QSTR___init__);
    // Unhooks the pool before its storage goes out of scope; TearDown() would be too late for
    // that.
    qstr_reset();
}

}  // namespace
