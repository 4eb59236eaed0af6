// Stands in for the supervisor's tick users' count.
#include "supervisor/shared/tick.h"
#include "tests/unit/flash/tick_double.h"

#include <atomic>

namespace {
std::atomic<int> requests{0};
}

void supervisor_enable_tick() { requests++; }
void supervisor_disable_tick() { requests--; }

int flash_test::tick_requests() { return requests; }
