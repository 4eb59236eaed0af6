/*
 * Checks that interrupt masking nests: a periodic Zephyr timer started under two disables must not
 * fire until the second enable. Its callback bumps an atomic counter, which the test thread polls.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <zephyr/kernel.h>

#include "port_setup.h"

namespace {

std::atomic<int> expiries{0};
void count_expiry(k_timer *) {
    expiries++;
}

// Waits on the monotonic clock without sleeping the thread.
void spin_ms(int ms) {
    auto start = std::chrono::steady_clock::now();
    while (elapsed_ms(start) < ms) {
    }
}

TEST(InterruptMask, NestedMaskHoldsOffTimersUntilTheOutermostEnable) {
    expiries = 0;
    k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    k_timer_start(&timer, K_MSEC(1), K_MSEC(1));
    // Thirty periods of the 1 ms timer pass here, so a timer that was not masked would show in the
    // count.
    spin_ms(30);
    EXPECT_EQ(expiries, 0);
    common_hal_mcu_enable_interrupts();
    spin_ms(30);
    EXPECT_EQ(expiries, 0) << "still masked by the outer disable";
    common_hal_mcu_enable_interrupts();
    auto start = std::chrono::steady_clock::now();
    while (expiries == 0 && elapsed_ms(start) < 5000) {
        k_msleep(1);
    }
    k_timer_stop(&timer);
    EXPECT_GT(expiries, 0);
}

} // namespace
