/*
 * Advances one global generator state and shapes each 32-bit step into bit fields, range values or
 * floats. Every draw goes through shared_modules_random_next, which seeds the state itself if
 * nobody has done so yet. The state has no lock, so callers must not step it concurrently.
 */
#include "shared-module/random/__init__.h"

#include <bit>
#include <zephyr/random/random.h>

#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t INITIAL_N = 69;
constexpr uint32_t INITIAL_D = 233;

yasmarang_state_t state = {YASMARANG_UNSEEDED, INITIAL_N, INITIAL_D, 0};

void seed_from_random_source() {
    uint32_t seed;
    if (sys_csrand_get(&seed, sizeof seed) != 0) {
        // Without a working random source the low 32 bits of the millisecond clock serve as the
        // seed.
        seed = (uint32_t)supervisor_ticks_ms64();
    }
    state.pad = seed;
}

} // namespace

void shared_modules_random_seed(uint32_t seed) { state = {seed, INITIAL_N, INITIAL_D, 0}; }

uint32_t shared_modules_random_next() {
    if (state.pad == YASMARANG_UNSEEDED) {
        seed_from_random_source();
    }
    uint32_t a = state.dat + state.d * state.n + state.pad;
    state.pad = std::rotl(a, 3);
    state.n = state.pad | 2;
    state.d ^= std::rotl(a, 2);
    state.dat = (uint8_t)(state.dat ^ (state.d >> 8) ^ state.pad ^ 1);
    return state.pad ^ (state.pad >> 18) ^ (state.d << 5) ^ ((uint32_t)state.dat << 1);
}

uint32_t shared_modules_random_getrandbits(uint8_t n_bits) {
    if (n_bits == 0) {
        return 0;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; 5 bits give 0x1F.
    uint32_t mask = n_bits >= 32 ? 0xFFFFFFFFu : (1u << n_bits) - 1;
    return shared_modules_random_next() & mask;
}

int32_t shared_modules_random_randrange(int32_t start, int32_t step, uint32_t count) {
    // The smallest all-ones mask that covers count.
    uint32_t mask = 0xFFFFFFFFu >> std::countl_zero(count);
    uint32_t index;
    // A count of 5 gives mask 7, and draws of 5, 6 or 7 are repeated, because folding them back
    // would favour low values. At least half of the masked values pass.
    do {
        index = shared_modules_random_next() & mask;
    } while (index >= count);
    return (int32_t)((int64_t)start + (int64_t)step * index);
}

float shared_modules_random_random() {
    // The low 23 bits as the mantissa of a number in [1, 2).
    uint32_t bits = 0x3F800000u | (shared_modules_random_next() & 0x7FFFFFu);
    return std::bit_cast<float>(bits) - 1.0f;
}

float shared_modules_random_uniform(float a, float b) { return a + (b - a) * shared_modules_random_random(); }

const yasmarang_state_t *shared_modules_random_state() { return &state; }
