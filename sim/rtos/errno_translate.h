// Errno numbers across the Linux boundary.  The simulator talks to Linux
// with Linux's numbers; the firmware sees the RTOS C library's.  The
// stand-in's own return values use the RTOS_E* numbers below (sim code sees
// Linux's E* macros, so it cannot spell the firmware's numbers that way).
#pragma once

// The RTOS C library's numbers of the errors the stand-in returns.
inline constexpr int RTOS_EPERM = 1;
inline constexpr int RTOS_EIO = 5;
inline constexpr int RTOS_EAGAIN = 11;
inline constexpr int RTOS_EBUSY = 16;
inline constexpr int RTOS_ENODEV = 19;
inline constexpr int RTOS_EINVAL = 22;
inline constexpr int RTOS_ENOMSG = 35;
inline constexpr int RTOS_ENOSYS = 88;
inline constexpr int RTOS_EALREADY = 120;
inline constexpr int RTOS_ENOTSUP = 134;

// The RTOS number of a Linux errno; RTOS_EIO for one the RTOS C library
// does not know.
int sim_errno_to_rtos(int linux_errno);
