/*
 * Writes printk output to a switchable stream; one mutex covers both the choice of sink and the
 * write, so messages from different threads do not mix.
 */
#include "sim/rtos/log.h"

#include <zephyr/sys/printk.h>

#include <mutex>

namespace {

std::mutex &log_mutex() {
    // Never freed, so threads that still log during static destruction find a live mutex.
    static std::mutex &m = *new std::mutex;
    return m;
}

FILE *g_log;  // null: stderr

FILE *sink() { return g_log != nullptr ? g_log : stderr; }

}  // namespace

FILE *sim_log_redirect(FILE *file) {
    std::lock_guard<std::mutex> lock(log_mutex());
    FILE *previous = sink();
    g_log = file;
    return previous;
}

void sim_log_flush() {
    std::lock_guard<std::mutex> lock(log_mutex());
    fflush(sink());
}

extern "C" {

void vprintk(const char *fmt, va_list ap) {
    std::lock_guard<std::mutex> lock(log_mutex());
    vfprintf(sink(), fmt, ap);
    fflush(sink());
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

}
