/* Compiler attribute spellings used by the RTOS headers. */
#ifndef ZEPHYR_TOOLCHAIN_H
#define ZEPHYR_TOOLCHAIN_H

#ifndef __aligned
/* Gives GCC-style attributes short names; the #ifndef guards keep a definition that is already
   there, while FUNC_NORETURN and ALWAYS_INLINE are defined unconditionally. */
#define __aligned(x) __attribute__((__aligned__(x)))
#endif
#ifndef __packed
#define __packed __attribute__((__packed__))
#endif
#ifndef __unused
#define __unused __attribute__((__unused__))
#endif
#ifndef __weak
#define __weak __attribute__((__weak__))
#endif
#define FUNC_NORETURN __attribute__((__noreturn__))
#define ALWAYS_INLINE inline __attribute__((always_inline))

#endif
