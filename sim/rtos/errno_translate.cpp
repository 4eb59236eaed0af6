// The translation table pairs every name's Linux number, captured first,
// with the RTOS number from the firmware's errno header, included after.
#include "sim/rtos/errno_translate.h"

#include <errno.h>

#include <cstddef>

namespace {

#define ERRNO_NAME(name) constexpr int linux_##name = name;
#include "sim/rtos/errno_names.h"
#undef ERRNO_NAME

}  // namespace

#include "../include/libc/errno.h"

namespace {

struct ErrnoPair {
    int linux_number;
    int rtos_number;
};

constexpr ErrnoPair kErrnoPairs[] = {
#define ERRNO_NAME(name) {linux_##name, name},
#include "sim/rtos/errno_names.h"
#undef ERRNO_NAME
};

static_assert(RTOS_EPERM == EPERM && RTOS_EIO == EIO && RTOS_EAGAIN == EAGAIN && RTOS_EBUSY == EBUSY &&
              RTOS_ENODEV == ENODEV && RTOS_EINVAL == EINVAL && RTOS_ENOMSG == ENOMSG &&
              RTOS_ENOSYS == ENOSYS && RTOS_EALREADY == EALREADY && RTOS_ENOTSUP == ENOTSUP);

}  // namespace

int sim_errno_to_rtos(int linux_errno) {
    for (const ErrnoPair &pair : kErrnoPairs) {
        if (pair.linux_number == linux_errno) return pair.rtos_number;
    }
    return RTOS_EIO;
}
