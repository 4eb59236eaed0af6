// The 1 ms tick as the flash layer sees it: a count of requests.
#pragma once

namespace flash_test {

// Enables minus disables since the program started.
int tick_requests();

}  // namespace flash_test
