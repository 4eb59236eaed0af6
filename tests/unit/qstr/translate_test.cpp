// The message store: every collected message expands back to its text, and
// the expander's edge cases (empty messages, trailing bits, qstr references,
// Latin-1 characters).  The host build's store holds the samples of
// tests/unit/translate/sample_messages.txt besides the firmware's messages.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/qstr.h"
#include "py/state.h"
#include "supervisor/shared/translate/translate.h"

namespace {

std::string expand(ql_rom_error_text_t c) {
    std::vector<char> buffer(decompress_length(c));
    char *result = decompress(c, buffer.data());
    EXPECT_EQ(result, buffer.data());
    EXPECT_EQ(result[buffer.size() - 1], '\0');
    return std::string(result);
}

// A copy of a message whose unused trailing bits are all ones and which is
// followed by more one bits: none of them may change the text.
std::vector<uint8_t> with_noise_after(const ql_message_entry_t &m) {
    size_t n_bytes = (m.bits + 7) / 8;
    std::vector<uint8_t> copy(1 + n_bytes + 4, 0xff);
    memcpy(copy.data(), m.handle, 1 + n_bytes);
    if (m.bits % 8 != 0) {
        copy[n_bytes] |= (uint8_t)(0xff >> (m.bits % 8));
    }
    return copy;
}

const ql_message_entry_t *entry_of(const char *text) {
    for (size_t i = 0; i < ql_message_count; i++) {
        if (strcmp(ql_message_table[i].text, text) == 0) {
            return &ql_message_table[i];
        }
    }
    return nullptr;
}

TEST(MessageStore, EveryMessageExpandsToItsText) {
    ASSERT_GT(ql_message_count, 200u);
    for (size_t i = 0; i < ql_message_count; i++) {
        const ql_message_entry_t &m = ql_message_table[i];
        SCOPED_TRACE(m.text);
        EXPECT_EQ(m.handle->length, strlen(m.text));
        EXPECT_EQ(decompress_length(m.handle), strlen(m.text) + 1);
        EXPECT_EQ(expand(m.handle), m.text);
        std::vector<uint8_t> noisy = with_noise_after(m);
        EXPECT_EQ(expand((ql_rom_error_text_t)noisy.data()), m.text);
    }
}

TEST(MessageStore, MarkedTextsGiveTheirHandles) {
    ql_rom_error_text_t c = QL_ERROR_TEXT("Invalid %q");
    EXPECT_EQ(c, entry_of("Invalid %q")->handle);
    EXPECT_EQ(expand(c), "Invalid %q");
    // Adjacent literals are one text.
    EXPECT_EQ(QL_ERROR_TEXT("Inval" "id %q"), c);
}

TEST(MessageStore, EmptyMessageReadsNoBits) {
    ql_rom_error_text_t c = QL_ERROR_TEXT("");
    EXPECT_EQ(c->length, 0);
    EXPECT_EQ(entry_of("")->bits, 0);
    EXPECT_EQ(decompress_length(c), 1);
    // Nothing after the length byte is stored, so any read would be outside
    // the object (the sanitizer build reports that).
    EXPECT_EQ(expand(c), "");
}

TEST(MessageStore, FortyBytesNeedABufferOfFortyOne) {
    ql_rom_error_text_t c = QL_ERROR_TEXT("This sample message is forty bytes long.");
    EXPECT_EQ(decompress_length(c), 41);
    EXPECT_EQ(expand(c), "This sample message is forty bytes long.");
}

TEST(MessageStore, LatinOneCharactersExpandToTwoUtf8Bytes) {
    ql_rom_error_text_t c = QL_ERROR_TEXT("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e");
    EXPECT_EQ(c->length, 21);  // 17 characters, four of them two bytes long
    EXPECT_EQ(expand(c), "caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                         "e");
}

TEST(MessageStore, QstrReferencesExpandToTheInternedText) {
    const ql_message_entry_t *m = entry_of("issubclass() arg 2 must be a class or a tuple of classes");
    ASSERT_NE(m, nullptr);
    EXPECT_GE(m->qstr_refs, 1);
    EXPECT_EQ(expand(m->handle), m->text);
    size_t with_refs = 0;
    for (size_t i = 0; i < ql_message_count; i++) {
        with_refs += ql_message_table[i].qstr_refs != 0;
    }
    EXPECT_GE(with_refs, 5u);
}

TEST(MessageStore, ExpandsBeforeAnyInterpreterStarted) {
    // References name flash qstrs, which need no interpreter state.
    QL_STATE_VM(last_pool) = nullptr;
    EXPECT_EQ(expand(entry_of("issubclass() arg 2 must be a class or a tuple of classes")->handle),
              "issubclass() arg 2 must be a class or a tuple of classes");
    qstr_reset();
}

}  // namespace
