// Random numbers from the host kernel's generator.
#include <zephyr/random/random.h>

#include <errno.h>
#include <sys/random.h>

#include <cstdlib>

#include "sim/rtos/errno_translate.h"

extern "C" {

int sys_csrand_get(void *dst, size_t len) {
    auto *out = static_cast<unsigned char *>(dst);
    while (len > 0) {
        ssize_t n = getrandom(out, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -sim_errno_to_rtos(errno);
        }
        out += n;
        len -= (size_t)n;
    }
    return 0;
}

void sys_rand_get(void *dst, size_t len) {
    // The host's generator does not fail once the system has booted.
    if (sys_csrand_get(dst, len) != 0) abort();
}

uint32_t sys_rand32_get(void) {
    uint32_t value;
    sys_rand_get(&value, sizeof value);
    return value;
}

}
