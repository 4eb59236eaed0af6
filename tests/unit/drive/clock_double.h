// The supervisor's millisecond clock, set by the test.  The 1 ms tick's
// users are only counted.
#pragma once

#include <stdint.h>

namespace drive_test {

void set_ticks_ms(uint64_t ms);

}  // namespace drive_test
