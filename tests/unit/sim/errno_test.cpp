/*
 * Pins down the error numbers on both sides of the host boundary. The first test fixes the values
 * that the errno macros have in this build, and the second feeds raw Linux numbers to the
 * translator and expects those macros back.
 */
#include <errno.h>

#include <gtest/gtest.h>

#include "sim/rtos/errno_translate.h"

TEST(SimErrno, FirmwareSeesTheRtosLibraryNumbers) {
    struct Case {
        int value, expected;
    } cases[] = {
        {ETIMEDOUT, 116}, {EINPROGRESS, 119}, {EALREADY, 120},   {ENOTCONN, 128}, {EADDRINUSE, 112},
        {ENOTSUP, 134},   {ENOSYS, 88},       {EMSGSIZE, 122},   {EHOSTUNREACH, 118}, {ECONNABORTED, 113},
        {ENOMSG, 35},     {EDEADLK, 45},      {EOPNOTSUPP, 95},  {EWOULDBLOCK, 11},   {EINVAL, 22},
        {EILSEQ, 138},    {ECANCELED, 140},   {ENOTEMPTY, 90},   {ENAMETOOLONG, 91},  {EFTYPE, 79},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(SimErrno, LinuxNumbersTranslateAtTheBoundary) {
    // Linux's numbers, spelled out: this file sees the firmware's.
    struct Case {
        int linux_errno, rtos;
    } cases[] = {
        {110, ETIMEDOUT}, {115, EINPROGRESS}, {114, EALREADY}, {107, ENOTCONN}, {98, EADDRINUSE},
        {38, ENOSYS},     {90, EMSGSIZE},     {113, EHOSTUNREACH}, {103, ECONNABORTED}, {42, ENOMSG},
        {35, EDEADLK},    {95, EOPNOTSUPP},   {11, EAGAIN},    {2, ENOENT},     {84, EILSEQ},
        {133, EIO} /* EHWPOISON: unknown to the RTOS library */,
    };
    // Some numbers exist on both sides with different meanings: 35 is EDEADLK on Linux but ENOMSG
    // here, so an untranslated value could pass for another error.
    for (const Case &c : cases) EXPECT_EQ(sim_errno_to_rtos(c.linux_errno), c.rtos) << c.linux_errno;
}
