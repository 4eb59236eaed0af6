// Host threads as RTOS threads.
#pragma once

#include <zephyr/kernel.h>

namespace sim {

// Makes `thread` the record of the calling host thread, with its stack
// bounds.
void adopt_current_thread(k_thread *thread);

}  // namespace sim
