/*
 * Runs body on a detached thread that first names itself; the name pointer must stay valid until
 * then.
 */
#include "sim/rtos/service_thread.h"

#include <pthread.h>

#include <thread>

namespace sim {

void start_service_thread(const char *name, std::function<void()> body) {
    std::thread thread([name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name);
        body();
    });
    thread.detach();
}

}  // namespace sim
