// Auto-reload: a burst of triggers stops the program once, and the next
// run waits until the burst has been quiet for 750 ms.
#include <gtest/gtest.h>

#include "supervisor/shared/reload.h"
#include "tests/unit/drive/clock_double.h"

namespace {

using namespace drive_test;

class AutoReload : public ::testing::Test {
protected:
    void SetUp() override {
        autoreload_resume(0xFFFFFFFF);
        autoreload_enable();
        reload_request_clear();
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    void TearDown() override {
        autoreload_resume(0xFFFFFFFF);
        autoreload_disable();
        autoreload_reset();
        reload_request_clear();
    }
};

TEST_F(AutoReload, BurstStopsOnceAndWaitsForQuiet) {
    set_ticks_ms(10000);
    autoreload_trigger();
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    reload_request_clear();
    set_ticks_ms(10500);
    autoreload_trigger();  // still pending: no second stop request
    EXPECT_FALSE(reload_requested());
    set_ticks_ms(11250);
    EXPECT_FALSE(autoreload_ready());  // 750 ms after the latest trigger is not yet more than 750
    set_ticks_ms(11251);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(AutoReload, DelayHoldsAcrossTheTickWrap) {
    struct Case {
        uint64_t trigger, now;
        bool ready;
    };
    const Case cases[] = {
        {0xFFFFFF00, 0xFFFFFF00 + 750, false},
        {0xFFFFFF00, 0x100000000 + 494, false},   // 750 ms later, one short across the wrap
        {0xFFFFFF00, 0x100000000 + 495, false},
        {0xFFFFFF00, 0x100000000 + 496, true},
        {0x100000000, 0x100000000 + 751, false},  // tick 0 is stored as 1
        {0x100000000, 0x100000000 + 752, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now - c.trigger);
        autoreload_reset();
        set_ticks_ms(c.trigger);
        autoreload_trigger();
        EXPECT_TRUE(autoreload_pending());
        set_ticks_ms(c.now);
        EXPECT_EQ(autoreload_ready(), c.ready);
    }
}

TEST_F(AutoReload, SuspendAndDisableHoldTriggersOff) {
    set_ticks_ms(20000);
    autoreload_suspend(SUSPEND_FOR_USB_WRITE | SUSPEND_FOR_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_resume(SUSPEND_FOR_USB_WRITE);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());  // the REPL still holds it
    autoreload_resume(SUSPEND_FOR_REPL);
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());

    // A suspension that starts after the trigger delays the run.
    autoreload_suspend(SUSPEND_FOR_WEB_WRITE);
    set_ticks_ms(30000);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(SUSPEND_FOR_WEB_WRITE);
    EXPECT_TRUE(autoreload_ready());

    autoreload_disable();
    EXPECT_FALSE(autoreload_is_enabled());
    EXPECT_TRUE(autoreload_pending());  // disabling keeps what is pending
    autoreload_reset();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_enable();
    EXPECT_TRUE(autoreload_is_enabled());
}

}  // namespace
