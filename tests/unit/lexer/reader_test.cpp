// The memory reader, and the lexer's life cycle over readers: priming,
// ownership of the source, freeing, readers that raise.
#include <gtest/gtest.h>

#include <cstring>

#include "lexer_fixture.h"
#include "py/gc.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/runtime_raise.h"

namespace {

// Compared before and after a test's work; an equal figure means that what was allocated in
// between has been freed.
size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

class Readers : public LexerTest {};

TEST_F(Readers, MemoryReaderGivesEachByteThenEndOfInputForEver) {
    const byte text[] = {'a', 0x00, 0xFF};
    ql_reader_t reader;
    ql_reader_new_mem(&reader, text, sizeof(text), QL_READER_MEM_NOT_OWNED);
    EXPECT_EQ(reader.readbyte(reader.data), (unichar)'a');
    EXPECT_EQ(reader.readbyte(reader.data), 0u);
    EXPECT_EQ(reader.readbyte(reader.data), 0xFFu);
    // Reading past the end must be repeatable, so the end is asked for three times. The 0x00 and
    // 0xFF bytes before it come back as plain values, distinct from it.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(reader.readbyte(reader.data), QL_LEXER_EOF);
    }
    reader.close(reader.data);
}

TEST_F(Readers, EndOfInputIsACharacterValue) {
    // Stored in a character and compared with one, on any word size.
    static_assert(sizeof(QL_LEXER_EOF) == sizeof(unichar));
    unichar c = QL_LEXER_EOF;
    EXPECT_EQ(c, QL_LEXER_EOF);
    EXPECT_EQ((uint32_t)QL_LEXER_EOF, 0xFFFFFFFFu);
}

TEST_F(Readers, CloseFreesTheSourceOnlyWhenTheReaderOwnsIt) {
    const size_t baseline = heap_used();
    // Two marker values leave the buffer with the caller; 6, its real length, hands it to the
    // reader.
    for (size_t free_len : {QL_READER_MEM_NOT_OWNED, QL_READER_MEM_READ_ONLY, (size_t)6}) {
        char *buf = m_new(char, 6);
        memcpy(buf, "x = 1\n", 6);
        ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, buf, 6, free_len);
        while (lex->tok_kind != QL_TOKEN_END) {
            ql_lexer_to_next(lex);
        }
        ql_lexer_free(lex);
        bool owned = free_len == 6;
        // A block that has been freed reports a size of 0, so this holds exactly when the reader
        // took ownership. In the other two rounds the buffer is still intact and the test frees it
        // itself.
        EXPECT_EQ(gc_nbytes(buf) == 0, owned) << "free_len " << free_len;
        if (!owned) {
            EXPECT_STREQ(std::string(buf, 6).c_str(), "x = 1\n");
            m_free(buf);
        }
        EXPECT_EQ(heap_used(), baseline) << "free_len " << free_len;
    }
    ql_lexer_free(nullptr);
}

TEST_F(Readers, FreeReleasesEverythingTheLexerGrew) {
    const size_t baseline = heap_used();
    // Long tokens, a deep indentation stack and f-string arguments.
    std::string source = "s = '" + std::string(500, 'a') + "'\n";
    // Depth 0 adds no indentation, so the loop opens 29 levels and the f-string line at 30 blanks
    // opens the thirtieth.
    for (int depth = 0; depth < 30; depth++) {
        source += std::string(depth, ' ') + "if x:\n";
    }
    source += std::string(30, ' ') + "f'{" + std::string(300, 'b') + "}'\n";
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, source.data(), source.size(), 0);
    while (lex->tok_kind != QL_TOKEN_END) {
        ql_lexer_to_next(lex);
    }
    ql_lexer_free(lex);
    EXPECT_EQ(heap_used(), baseline);
}

TEST_F(Readers, NewLexerHoldsTheFirstToken) {
    ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, "  # c\n\tif", 9, 0);
    EXPECT_EQ(lex->source_name, QL_QSTR__lt_module_gt_);
    // Blank and comment lines before an indented first line still count.
    EXPECT_EQ(lex->tok_kind, QL_TOKEN_NEWLINE);
    ql_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_kind, QL_TOKEN_INDENT);
    ql_lexer_free(lex);

    lex = ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, " 1", 2, 0);
    EXPECT_EQ(lex->tok_kind, QL_TOKEN_INDENT);
    // Columns start at 1 and INDENT carries the place of the line's first token, so one blank
    // gives 2.
    EXPECT_EQ(lex->tok_column, 2u);
    ql_lexer_free(lex);
}

// A reader over a text that raises once it is used up, as the raw REPL's
// does on Ctrl-C.
struct raising_reader_t {
    const char *text;
    size_t pos;
    bool closed;
};

unichar raising_readbyte(void *data) {
    raising_reader_t *r = (raising_reader_t *)data;
    // The position stays put at the terminator, so each further read raises again.
    if (r->text[r->pos] == 0) {
        ql_raise_msg(&ql_type_KeyboardInterrupt, nullptr);
    }
    // The cast keeps bytes above 0x7F from being sign-extended into large character values.
    return (byte)r->text[r->pos++];
}

void raising_close(void *data) {
    ((raising_reader_t *)data)->closed = true;
}

TEST_F(Readers, AReaderMayRaiseWhileTheLexerReads) {
    // The lexer is created outside the handler, so the text must be long enough for the first
    // token to be read without a raise. The open bracket keeps the newline from becoming a token,
    // so lexing has to read on.
    raising_reader_t state = {"x = (1,\n", 0, false};
    ql_reader_t reader = {&state, raising_readbyte, raising_close};
    ql_lexer_t *lex = ql_lexer_new(QL_QSTR__lt_module_gt_, reader);
    nlr_buf_t nlr;
    bool raised = false;
    if (nlr_push(&nlr) == 0) {
        // The text holds five tokens, so 20 steps are more than enough to run into the raise.
        for (int i = 0; i < 20; i++) {
            ql_lexer_to_next(lex);
        }
        nlr_pop();
    } else {
        raised = true;
    }
    EXPECT_TRUE(raised);
    // The raise leaves the lexer allocated; freeing it must still close the reader.
    ql_lexer_free(lex);
    EXPECT_TRUE(state.closed);
}

} // namespace
