#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace pyexec_test {
extern std::string input;  // what the console will deliver
extern std::string output; // everything written
// How many input bytes had been read each time a 0x01 was written.
extern std::vector<size_t> consumed_at_grant;
extern size_t consumed;
} // namespace pyexec_test
