/*
 * A settable counter stands in for the supervisor's clock: time moves only through set_ticks_ms()
 * or a delay, which returns at once after adding its milliseconds.
 */
#include "tests/unit/drive/clock_double.h"

#include <atomic>

#include "supervisor/shared/tick.h"

namespace {
std::atomic<uint64_t> now_ms{0};
std::atomic<int> tick_users{0};
}  // namespace

void drive_test::set_ticks_ms(uint64_t ms) { now_ms = ms; }

uint64_t supervisor_ticks_ms64() { return now_ms; }
uint32_t supervisor_ticks_ms32() { return (uint32_t)now_ms; }
void ql_hal_delay_ms(uint32_t ms) { now_ms += ms; }
void supervisor_enable_tick() { tick_users++; }
void supervisor_disable_tick() {
    if (tick_users > 0) tick_users--;
}
void supervisor_tick() {}
