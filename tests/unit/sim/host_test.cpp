// The host program's command line and the simulated chip id.
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/devices/hwinfo/sim_hwinfo.h"
#include "sim/host/options.h"

namespace {

// Puts a program name in front, since option parsing starts after argv[0], and sends the parser's
// output to /dev/null. The vector is taken by value, so the caller's table is not altered.
bool parse(std::vector<const char *> args, HostConfig &config) {
    args.insert(args.begin(), "ferrule");
    FILE *sink = fopen("/dev/null", "w");
    bool ok = host_parse_options((int)args.size(), const_cast<char **>(args.data()), config, sink);
    fclose(sink);
    return ok;
}

}  // namespace

TEST(SimHostOptions, AcceptsTheTableAndRejectsTheRest) {
    // Values may follow as a separate argument or after an equals sign. The rejected rows include
    // an option without its value, a value given to --help, and device ids with an odd digit count
    // or non-hex letters.
    struct Case {
        std::vector<const char *> args;
        bool ok;
    } cases[] = {
        {{}, true},
        {{"--console", "pty", "--data", "pty"}, true},
        {{"--console=stdio", "--log=/tmp/x"}, true},
        {{"--help"}, true},
        {{"--bogus"}, false},
        {{"-x"}, false},
        {{"stray"}, false},
        {{"--console", "serial"}, false},
        {{"--console"}, false},
        {{"--data", "tty"}, false},
        {{"--help=yes"}, false},
        {{"--device-id", "abc"}, false},
        {{"--device-id", "zz"}, false},
    };
    for (const Case &c : cases) {
        // A fresh config for each row keeps settings from one command line out of the next.
        HostConfig config;
        EXPECT_EQ(parse(c.args, config), c.ok) << (c.args.empty() ? "" : c.args[0]);
    }
    HostConfig config;
    ASSERT_TRUE(parse({"--console", "pty", "--pin-log", "/tmp/p", "--log=/tmp/l"}, config));
    EXPECT_EQ(config.console, ConsoleMode::pty);
    EXPECT_STREQ(config.pin_log_path, "/tmp/p");
    EXPECT_STREQ(config.log_path, "/tmp/l");
    // No --data was given, so its default must survive the other options.
    EXPECT_FALSE(config.data_pty);
}

TEST(SimHwinfo, DeviceIdDefaultsAndCanBeSet) {
    // Larger than the longest id, so the returned count shows the id's length and not the
    // buffer's.
    uint8_t id[SIM_HWINFO_MAX_ID + 4];
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 16);
    EXPECT_EQ(memcmp(id, "FERRULE", 7), 0);
    EXPECT_EQ(hwinfo_get_device_id(id, 4), 4) << "a short buffer gets a prefix";

    // Eight hex digits of mixed case make four bytes.
    ASSERT_TRUE(sim_hwinfo_set_device_id_hex("00a1B2ff"));
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 4);
    const uint8_t expected[] = {0x00, 0xa1, 0xb2, 0xff};
    EXPECT_EQ(memcmp(id, expected, 4), 0);
    // 66 digits would be 33 bytes, which is over the limit.
    EXPECT_FALSE(sim_hwinfo_set_device_id_hex(std::string(66, '1').c_str()));
    EXPECT_FALSE(sim_hwinfo_set_device_id_hex(""));
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 4) << "a rejected id leaves the old one";
    // The id is process-wide and outlives this test, so a 16-byte one is set again before leaving.
    ASSERT_TRUE(sim_hwinfo_set_device_id_hex("46455252554c45005257363132000001"));
}

TEST(SimRandom, CsrandFillsTheWholeBuffer) {
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(sys_csrand_get(a, sizeof a), 0);
    ASSERT_EQ(sys_csrand_get(b, sizeof b), 0);
    // Two random 64-byte buffers are equal with odds of 2^-512, so a match means the source
    // repeats itself.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    // The last bytes were written too (all zero has odds of 2^-64).
    uint8_t zero[8] = {};
    EXPECT_NE(memcmp(a + 56, zero, 8), 0);
}
