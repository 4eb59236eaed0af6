/* Random numbers: a cryptographic source and a fast 32-bit one. */
#ifndef ZEPHYR_RANDOM_RANDOM_H
#define ZEPHYR_RANDOM_RANDOM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or a negative errno when the source failed. */
int sys_csrand_get(void *dst, size_t len);
uint32_t sys_rand32_get(void);
void sys_rand_get(void *dst, size_t len);

#ifdef __cplusplus
}
#endif

#endif
