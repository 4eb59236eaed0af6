// The nanosecond clock's arithmetic: exact for any uptime, never going
// back from the last subtick of one tick to the start of the next.
#include <gtest/gtest.h>

#include "shared-module/time/__init__.h"

namespace {

TEST(TimeNanoseconds, ExactAtEveryScale) {
    struct {
        uint64_t ticks;
        uint8_t subticks;
        uint64_t ns;
    } const cases[] = {
        {0, 0, 0},
        {0, 1, 30518},
        {1, 0, 976562}, // 976562.5, floored
        {2, 0, 1953125},
        {3, 31, 2929687 + 31 * 30518},
        {1024, 0, 1000000000}, // one second
        // A century of uptime, far beyond a float's or a 32-bit count's reach.
        {1024ull * 86400 * 365 * 100, 0, 100ull * 365 * 86400 * 1000000000},
        {(1ull << 40) + 1, 5, (1ull << 39) * 1953125 + 976562 + 5 * 30518},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shared_module_time_ticks_to_ns(c.ticks, c.subticks), c.ns) << c.ticks << " " << int(c.subticks);
    }
}

TEST(TimeNanoseconds, IncreasesAcrossTickBoundaries) {
    for (uint64_t ticks : {0ull, 1ull, 1023ull, 1ull << 33}) {
        uint64_t last = shared_module_time_ticks_to_ns(ticks, 0);
        for (uint8_t sub = 1; sub < 32; sub++) {
            uint64_t now = shared_module_time_ticks_to_ns(ticks, sub);
            EXPECT_GT(now, last);
            last = now;
        }
        EXPECT_GT(shared_module_time_ticks_to_ns(ticks + 1, 0), last);
    }
}

} // namespace
