// The pseudo-random generator behind the random module: one small
// multiply-rotate generator (yasmarang) with global state that outlives
// interpreter restarts.  Not for cryptography.
#pragma once

#include <stdint.h>

struct yasmarang_state_t {
    uint32_t pad; // YASMARANG_UNSEEDED until seeded
    uint32_t n;
    uint32_t d;
    uint8_t dat;
};

// While pad holds this value, the next step seeds it from the random source.
inline constexpr uint32_t YASMARANG_UNSEEDED = 0xEDA4BABA;

// Seeding sets pad; the other fields restart from fixed values.
void shared_modules_random_seed(uint32_t seed);
// One step of the generator: 32 fresh bits.
uint32_t shared_modules_random_next();
// The low n_bits (0-32) of one step; 0 bits take no step.
uint32_t shared_modules_random_getrandbits(uint8_t n_bits);
// A value drawn evenly from the count values start, start + step, ... by
// rejection sampling; count must be 1 or more.
int32_t shared_modules_random_randrange(int32_t start, int32_t step, uint32_t count);
// [0, 1) and a + (b - a) * [0, 1), in single precision.
float shared_modules_random_random();
float shared_modules_random_uniform(float a, float b);

// For tests: the state as it is.
const yasmarang_state_t *shared_modules_random_state();
