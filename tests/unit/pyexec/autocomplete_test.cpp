// Tab completion against a live __main__.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_double.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/autocomplete.h"
#include "shared/runtime/pyexec.h"

using namespace pyexec_test;

namespace {

alignas(16) uint8_t heap[256 * 1024];
alignas(16) uint8_t pystack[4096];

class Complete : public ::testing::Test {
  protected:
    // Each test gets a new interpreter: the old state is zeroed first, then the heap and the
    // Python stack are handed over, and both must be in place before ql_init runs.
    void SetUp() override {
        memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
        ql_stack_set_limit(256 * 1024);
        gc_init(heap, heap + sizeof(heap));
        ql_pystack_init(pystack, pystack + sizeof(pystack));
        ql_init();
        output.clear();
    }
    void TearDown() override { gc_deinit(); }

    // Runs source in __main__, so the names it defines are there for later completions. The stack
    // control is set up anew in this function's own frame, which noinline preserves. Output is
    // cleared afterwards so that it does not mix with later text.
    __attribute__((noinline)) void run(const char *source) {
        ql_stack_ctrl_init();
        pyexec_text_t text = {"<stdin>", source, strlen(source)};
        ASSERT_EQ(pyexec_text(&text, nullptr), 0) << output;
        output.clear();
    }

    // What tab inserts ("" for nothing), and what it printed in `listed`.
    std::string complete(const char *typed) {
        vstr_t printed;
        vstr_init(&printed, 16);
        ql_print_t print;
        vstr_init_print(&printed, 16, &print);
        const char *compl_str = nullptr;
        // The result has three meanings: 0 for nothing to insert, (size_t)-1 when the choices were
        // printed instead, and otherwise the number of bytes to take from compl_str.
        size_t n = ql_repl_autocomplete(typed, strlen(typed), &print, &compl_str);
        // The printed text is copied out before its buffer is released.
        listed.assign(vstr_str(&printed), vstr_len(&printed));
        vstr_clear(&printed);
        if (n == (size_t)-1) {
            return "<listed>";
        }
        return n == 0 ? "" : std::string(compl_str, n);
    }
    std::string listed;
};

TEST_F(Complete, NamesAttributesAndImport) {
    // The two alpha names share a prefix, so "kay.al" first grows to "kay.alpha_", and only there,
    // with nothing more in common, does tab list both.
    run("class K:\n    alpha_one = 1\n    alpha_two = 2\n    beta = 3\nkay = K\n");
    const struct {
        const char *typed;
        const char *inserted;
    } cases[] = {
        {"impo", "rt "},          // completes to "import "
        {"pri", "nt"},            // a builtin
        {"x = ka", "y"},          // the name at the end of the text
        {"kay.be", "ta"},         // an attribute
        {"kay.alpha_", "<listed>"},
        {"kay.al", "pha_"},       // the common prefix first
        {"kay.zz", ""},
        {"nothing.x", ""},        // no such object
        {"import sy", "s"},       // a built-in module
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(complete(c.typed), c.inserted);
    }
    complete("kay.alpha_");
    // Names are padded to columns of 16: the nine letters of alpha_one are followed by seven
    // spaces.
    EXPECT_EQ(listed, "\nalpha_one       alpha_two\n");
}

TEST_F(Complete, AnEmptyPromptListsPublicNamesInColumns) {
    run("_hidden = 1\nabc = 2\n");
    EXPECT_EQ(complete(""), "<listed>");
    // The underscore name exists in __main__ just as abc does, but is left out of the list.
    EXPECT_EQ(listed.find("_hidden"), std::string::npos);
    EXPECT_NE(listed.find("abc"), std::string::npos);
    EXPECT_NE(listed.find("print"), std::string::npos);
    // Lines of at most 64 columns, words at multiples of 16.
    size_t start = 1;
    while (start < listed.size()) {
        size_t end = listed.find('\n', start);
        std::string line = listed.substr(start, end - start);
        EXPECT_LE(line.size(), 64u) << line;
        for (size_t i = 1; i < line.size(); i++) {
            // A word begins where a space is followed by another character; that index has to be
            // 16, 32 or 48.
            if (line[i - 1] == ' ' && line[i] != ' ') {
                EXPECT_EQ(i % 16, 0u) << line;
            }
        }
        start = end + 1;
    }
}

} // namespace
