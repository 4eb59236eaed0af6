// The port set-up that ferrule_main does first, done once per test program
// (the calling thread plays the interpreter thread).
#pragma once

#include <chrono>
#include <mutex>

#include "supervisor/port.h"

inline void ensure_port_init() {
    static std::once_flag once;
    std::call_once(once, [] { port_init(); });
}

inline double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}
