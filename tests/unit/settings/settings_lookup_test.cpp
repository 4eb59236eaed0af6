// Finding the key's line and reading its text: a table of settings files
// and what the string reader makes of them.
#include <cmath>
#include <cstring>

#include "settings_fixture.h"

namespace settings_test {
namespace {

struct StrCase {
    const char *file;
    const char *key;
    settings_err_t err;
    const char *value; // on SETTINGS_OK
};

const StrCase str_cases[] = {
    // Lines, whitespace and the first match.
    {"A = \"1\"\n", "A", SETTINGS_OK, "1"},
    {"A=\"1\"", "A", SETTINGS_OK, "1"},
    {"\t \v\f\r A \t= \t\"1\"  \r\n", "A", SETTINGS_OK, "1"},
    {"\n\n\r\nA = \"1\"\n", "A", SETTINGS_OK, "1"},
    {"A = \"first\"\nA = \"second\"\n", "A", SETTINGS_OK, "first"},
    {"AB = \"1\"\nA = \"2\"\n", "A", SETTINGS_OK, "2"},
    {"A B = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"AB = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"A = \"1\"\n", "AB", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"a = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"A : \"1\"\nA = \"2\"", "A", SETTINGS_OK, "2"},
    {"A\nA = \"2\"", "A", SETTINGS_OK, "2"},
    {"A", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"# A = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"\"A\" = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"x.A = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    // Table headers end the search, indented or not; so does a NUL byte.
    {"[table]\nA = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"B = 1\n  [t]\nA = \"1\"\n", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    {"A = \"1\"\n[t]\nA = \"2\"\n", "A", SETTINGS_OK, "1"},
    {"", "A", SETTINGS_ERR_NOT_FOUND, nullptr},
    // Escapes.
    {"A = \"a\\tb\"", "A", SETTINGS_OK, "a\tb"},
    {"A = \"\\b\\f\\n\\r\\t\\v\"", "A", SETTINGS_OK, "\b\f\n\r\t\v"},
    {"A = \"\\\\ \\\" \\q \\#\"", "A", SETTINGS_OK, "\\ \" q #"},
    {"A = \"\\u00e9\"", "A", SETTINGS_OK, "\xC3\xA9"},
    {"A = \"\\u20AC\\U0001F600\"", "A", SETTINGS_OK, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"A = \"\\U0010FFFF\"", "A", SETTINGS_OK, "\xF4\x8F\xBF\xBF"},
    {"A = \"\\u0041BC\"", "A", SETTINGS_OK, "ABC"},
    {"A = \"\\U00110000\"", "A", SETTINGS_ERR_UNICODE, nullptr},
    {"A = \"\\UFFFFFFFF\"", "A", SETTINGS_ERR_UNICODE, nullptr},
    {"A = \"\\u12\"\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"\\u12", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"\\ug000\"", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"abc\\\n\"", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"abc\\", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    // What may follow the closing quote.
    {"A = \"abc\"   # a comment\n", "A", SETTINGS_OK, "abc"},
    {"A = \"abc\"#c", "A", SETTINGS_OK, "abc"},
    {"A = \"a#b\"", "A", SETTINGS_OK, "a#b"},
    {"A = \"abc\" x\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"abc\"\"\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"abc\n\"\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"abc", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A = \"\"", "A", SETTINGS_OK, ""},
    // A bad first match is not passed over for a later good one.
    {"A = \"abc\nA = \"ok\"\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    // Values that are no strings.
    {"A = 12\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A =\n", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
    {"A =   ", "A", SETTINGS_ERR_BAD_VALUE, nullptr},
};

TEST_F(SettingsFile, StringReaderTable) {
    for (const StrCase &c : str_cases) {
        SCOPED_TRACE(testing::Message() << "file: " << testing::PrintToString(std::string(c.file)));
        write_settings(c.file);
        char value[64];
        std::memset(value, 'x', sizeof value);
        EXPECT_EQ(settings_get_str(c.key, value, sizeof value), c.err);
        if (c.err == SETTINGS_OK) {
            EXPECT_STREQ(value, c.value);
        }
    }
}

// A NUL byte reads as the end of the file.
TEST_F(SettingsFile, NulByteEndsTheFile) {
    write_settings(std::string("B = \"1\"\n\0A = \"1\"\n", 17));
    char value[8];
    EXPECT_EQ(settings_get_str("A", value, sizeof value), SETTINGS_ERR_NOT_FOUND);
    write_settings(std::string("A = \"1\0\"\n", 9));
    EXPECT_EQ(settings_get_str("A", value, sizeof value), SETTINGS_ERR_BAD_VALUE);
}

// The raw reader keeps unquoted text as written, which the string reader
// refuses; and it leaves the buffer as it was after an error.
TEST_F(SettingsFile, RawTextOfBothKinds) {
    write_settings("A = two words   \t\r\nB = \"x\\ty\"\nC = \"open\nD = #only a comment\nE = x#y\n");
    vstr_t out;
    char storage[64];
    vstr_init_fixed_buf(&out, sizeof storage, storage);
    vstr_add_str(&out, ">");
    EXPECT_EQ(settings_get_raw_vstr("A", &out), SETTINGS_OK);
    EXPECT_EQ(settings_get_raw_vstr("B", &out), SETTINGS_OK);
    EXPECT_EQ(settings_get_raw_vstr("E", &out), SETTINGS_OK);
    EXPECT_EQ(std::string(out.buf, out.len), ">two wordsx\tyx");
    EXPECT_EQ(settings_get_raw_vstr("C", &out), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_raw_vstr("D", &out), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_raw_vstr("Z", &out), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(std::string(out.buf, out.len), ">two wordsx\tyx");
    EXPECT_EQ(console, "") << "the raw reader is silent";
}

// Buffer limits count the NUL; an escape's UTF-8 bytes go in whole or
// not at all, and the length is known even when the buffer overflows.
TEST_F(SettingsFile, FixedBufferLimits) {
    write_settings("A = \"abcd\"\nU = \"ab\\u00e9\"\nQ = 1234\n");
    char buf[8];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("A", buf, 5, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(quoted);
    EXPECT_EQ(settings_get_buf_terminated("A", buf, 4, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(settings_get_buf_terminated("U", buf, 5, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "ab\xC3\xA9");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(settings_get_buf_terminated("U", buf, 3, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(std::string(buf, 3), "abx") << "half a character is never stored";
    EXPECT_EQ(settings_get_buf_terminated("Q", buf, 5, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "1234");
    EXPECT_FALSE(quoted);
    EXPECT_EQ(settings_get_buf_terminated("Q", buf, 0, &quoted), SETTINGS_ERR_LENGTH);
}

// The readers behind the firmware's own settings, with their buffer sizes.
TEST_F(SettingsFile, ThirtyThreeCharacterSsidIsTooLong) {
    std::string ssid32(32, 's');
    write_settings("FERRULE_WIFI_SSID = \"" + ssid32 + "\"\nLONG = \"" + ssid32 + "s\"\n");
    char ssid[33];
    EXPECT_EQ(settings_get_str("FERRULE_WIFI_SSID", ssid, sizeof ssid), SETTINGS_OK);
    EXPECT_EQ(std::string(ssid), ssid32);
    EXPECT_EQ(console, "");
    EXPECT_EQ(settings_get_str("LONG", ssid, sizeof ssid), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(console, "An error occurred while retrieving 'LONG':\nInternal error\n");
}

// Every lookup reads the file afresh and leaves no file open.
TEST_F(SettingsFile, EachLookupSeesTheFileAsItIsNow) {
    write_settings("A = \"old\"\n");
    char value[16];
    ASSERT_EQ(settings_get_str("A", value, sizeof value), SETTINGS_OK);
    EXPECT_STREQ(value, "old");
    write_settings("A = \"new\"\n");
    ASSERT_EQ(settings_get_str("A", value, sizeof value), SETTINGS_OK);
    EXPECT_STREQ(value, "new");
    // A file left open for writing would keep the rename from working
    // cleanly; removing it shows nothing holds it.
    EXPECT_EQ(f_unlink(&vol_, "/settings.toml"), FR_OK);
}

// A long file with the key at its end: the byte-at-a-time reader crosses
// sector and cluster boundaries.
TEST_F(SettingsFile, KeyAfterManySectors) {
    std::string text;
    for (int i = 0; i < 400; i++) {
        text += "KEY_" + std::to_string(i) + " = \"filler value number " + std::to_string(i) + "\" # comment\n";
    }
    text += "LAST = \"found\"";
    write_settings(text);
    char value[16];
    EXPECT_EQ(settings_get_str("LAST", value, sizeof value), SETTINGS_OK);
    EXPECT_STREQ(value, "found");
    EXPECT_EQ(settings_get_str("KEY_399", value, sizeof value), SETTINGS_ERR_LENGTH);
}

TEST_F(SettingsFile, NoFileOrNoVolumeIsOpenErrorAndSilent) {
    char value[8] = "keep";
    int32_t i = 7;
    ql_float_t f = 1.5f;
    bool b = true;
    vstr_t out;
    char storage[8];
    vstr_init_fixed_buf(&out, sizeof storage, storage);
    for (fs_user_mount_t *drive : {&drive_, static_cast<fs_user_mount_t *>(nullptr)}) {
        mounted = drive;
        EXPECT_EQ(settings_get_str("A", value, sizeof value), SETTINGS_ERR_OPEN);
        EXPECT_EQ(settings_get_int("A", &i), SETTINGS_ERR_OPEN);
        EXPECT_EQ(settings_get_float("A", &f), SETTINGS_ERR_OPEN);
        EXPECT_EQ(settings_get_bool("A", &b), SETTINGS_ERR_OPEN);
        EXPECT_EQ(settings_get_raw_vstr("A", &out), SETTINGS_ERR_OPEN);
    }
    EXPECT_STREQ(value, "keep");
    EXPECT_EQ(i, 7);
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(out.len, 0u);
    EXPECT_EQ(console, "");
}

} // namespace
} // namespace settings_test
