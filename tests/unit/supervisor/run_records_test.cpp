// The run cycle's records that outlive an interpreter: the next-code
// choice, the safe-mode window's length and the boot.py capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "port_setup.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

namespace {

class PortHeap : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_port_init();
        static bool heap_ready = false;
        if (!heap_ready) {
            port_heap_init();
            heap_ready = true;
        }
    }
    void TearDown() override { next_code_clear(); }
};

TEST_F(PortHeap, NextCodeRecordHoldsBothTextsInOneBlock) {
    ASSERT_TRUE(next_code_set("app.py", "/apps", NEXT_CODE_STICKY_ON_ERROR));
    supervisor_next_code_info_t *info = next_code_configuration;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->options, NEXT_CODE_STICKY_ON_ERROR | NEXT_CODE_NEWLY_SET);
    EXPECT_STREQ(info->filename, "app.py");
    EXPECT_STREQ(info->working_directory, "/apps");
    // The name right behind the record, the directory right behind the name.
    EXPECT_EQ(info->filename, (const char *)(info + 1));
    EXPECT_EQ(info->working_directory, info->filename + strlen("app.py") + 1);
    EXPECT_EQ(next_code_block_size("app.py", "/apps"), sizeof *info + 7 + 6);
    EXPECT_EQ(next_code_block_size("app.py", nullptr), sizeof *info + 7);

    ASSERT_TRUE(next_code_set("", nullptr, NEXT_CODE_STICKY_ON_RELOAD));
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "");
    EXPECT_EQ(next_code_configuration->working_directory, nullptr);

    // No options and no name: the earlier choice is cancelled.
    ASSERT_TRUE(next_code_set("", nullptr, 0));
    EXPECT_EQ(next_code_configuration, nullptr);
}

TEST(SafeModeDelay, SecondsBecomeMillisecondsWithoutOverflow) {
    const struct {
        float seconds;
        uint32_t ms;
    } cases[] = {
        {1.0f, 1000},
        {0.0f, 0},
        {2.5f, 2500},
        {0.0004f, 0},
        {-0.5f, SAFE_MODE_DELAY_DEFAULT_MS},
        {NAN, SAFE_MODE_DELAY_DEFAULT_MS},
        {INFINITY, SAFE_MODE_DELAY_DEFAULT_MS},
        {-INFINITY, SAFE_MODE_DELAY_DEFAULT_MS},
        {4294967.0f, 4294967040u},          // the largest that still fits
        {4294968.0f, UINT32_MAX},           // more milliseconds than 32 bits hold
        {4294967296.0f, UINT32_MAX},        // the top of the accepted range
        {5e9f, SAFE_MODE_DELAY_DEFAULT_MS}, // beyond it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(safe_mode_delay_ms(c.seconds), c.ms);
    }
}

TEST(BootOutput, CaptureStopsAtTheLimitWithTheNote) {
    static boot_output_t captured;
    captured.len = 0;
    boot_output = &captured;
    boot_output_capture("hello\r\n", 7);
    EXPECT_EQ(std::string(captured.buf, captured.len), "hello\r\n");
    const size_t room = BOOT_OUTPUT_LIMIT - strlen(BOOT_OUTPUT_TRUNCATED);
    std::string fill(room - 7, 'x');
    boot_output_capture(fill.data(), fill.size()); // exactly full: still capturing
    ASSERT_EQ(boot_output, &captured);
    EXPECT_EQ(captured.len, room);
    boot_output_capture("yz", 2);
    EXPECT_EQ(boot_output, nullptr) << "capturing stops once the text is cut";
    std::string text(captured.buf, captured.len);
    EXPECT_EQ(text.size(), BOOT_OUTPUT_LIMIT + 1);
    EXPECT_EQ(text.substr(room), std::string(BOOT_OUTPUT_TRUNCATED) + "\n");
    boot_output_capture("more", 4); // nothing more is kept
    EXPECT_EQ(captured.len, BOOT_OUTPUT_LIMIT + 1);

    // A write that crosses the limit keeps what fits of it.
    captured.len = 0;
    boot_output = &captured;
    std::string big(600, 'b');
    boot_output_capture(big.data(), big.size());
    EXPECT_EQ(std::string(captured.buf, room), std::string(room, 'b'));
    EXPECT_EQ(captured.len, BOOT_OUTPUT_LIMIT + 1);
}

} // namespace
