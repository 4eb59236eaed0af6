// Host threads that play the RTOS's own threads and interrupts.
#pragma once

#include <functional>

namespace sim {

// Starts `body` on a detached host thread named `name` (at most 15
// characters).  Service threads run until the program ends.
void start_service_thread(const char *name, std::function<void()> body);

}  // namespace sim
