// The generator step and the values derived from it.
#include <gtest/gtest.h>

#include <set>

#include "shared-module/random/__init__.h"

namespace {

// Reference outputs from the step written out in Python:
//   M = 0xFFFFFFFF
//   def rotl(x, k): return ((x << k) | (x >> (32 - k))) & M
//   pad, n, d, dat = seed, 69, 233, 0
//   a = (dat + d * n + pad) & M
//   pad = rotl(a, 3); n = pad | 2; d ^= rotl(a, 2)
//   dat = (dat ^ (d >> 8) ^ pad ^ 1) & 0xFF
//   out = (pad ^ (pad >> 18) ^ (d << 5) ^ (dat << 1)) & M
TEST(RandomCore, SeededSequencesAreFixed) {
    struct {
        uint32_t seed;
        uint32_t outputs[6];
    } const cases[] = {
        {0, {0x001E8CEC, 0x54BCAB50, 0x516BF673, 0xDC692857, 0xDCED3AE0, 0x6304E6BD}},
        {12345, {0x0034E70A, 0xE2EEC88A, 0xB9FDEFCF, 0x7545DFAA, 0x4617D29B, 0xE6AFDBBD}},
    };
    for (const auto &c : cases) {
        shared_modules_random_seed(c.seed);
        for (uint32_t expected : c.outputs) {
            EXPECT_EQ(shared_modules_random_getrandbits(32), expected) << c.seed;
        }
    }
}

TEST(RandomCore, GetrandbitsTakesTheLowBitsAndZeroBitsDoNotStep) {
    shared_modules_random_seed(0);
    EXPECT_EQ(shared_modules_random_getrandbits(0), 0u);
    EXPECT_EQ(shared_modules_random_getrandbits(8), 0xECu); // the first output's low byte
    EXPECT_EQ(shared_modules_random_getrandbits(1), 0x0u);  // 0x54BCAB50
    EXPECT_EQ(shared_modules_random_getrandbits(31), 0x516BF673u & 0x7FFFFFFF);
}

TEST(RandomCore, UnseededStateSeedsItselfFromTheRandomSource) {
    shared_modules_random_seed(YASMARANG_UNSEEDED);
    uint32_t first = shared_modules_random_next();
    shared_modules_random_seed(YASMARANG_UNSEEDED);
    uint32_t second = shared_modules_random_next();
    // Two fresh 32-bit seeds almost surely differ; a fixed fallback would not.
    EXPECT_NE(first, second);
    EXPECT_NE(shared_modules_random_state()->pad, YASMARANG_UNSEEDED);
}

TEST(RandomCore, RandrangeCoversExactlyItsValues) {
    struct {
        int32_t start, step;
        uint32_t count;
        std::set<int32_t> values;
    } const cases[] = {
        {0, 1, 5, {0, 1, 2, 3, 4}},
        {10, -3, 4, {10, 7, 4, 1}},
        {-5, 2, 3, {-5, -3, -1}},
        {7, 1, 1, {7}},
        {-(1 << 30), 1 << 29, 4, {-(1 << 30), -(1 << 29), 0, 1 << 29}},
    };
    shared_modules_random_seed(99);
    for (const auto &c : cases) {
        std::set<int32_t> seen;
        for (int i = 0; i < 400; i++) {
            int32_t v = shared_modules_random_randrange(c.start, c.step, c.count);
            ASSERT_TRUE(c.values.count(v)) << v;
            seen.insert(v);
        }
        EXPECT_EQ(seen, c.values);
    }
}

TEST(RandomCore, RandrangeOverTheWholeWordAcceptsAnyDraw) {
    shared_modules_random_seed(0);
    // count 2^32 - 1: the mask is all ones; only 0xFFFFFFFF is rejected.
    int32_t v = shared_modules_random_randrange(INT32_MIN, 1, 0xFFFFFFFFu);
    EXPECT_EQ((uint32_t)v - (uint32_t)INT32_MIN, 0x001E8CECu);
}

TEST(RandomCore, FloatsStayInTheirRanges) {
    shared_modules_random_seed(7);
    float low = 1, high = 0;
    for (int i = 0; i < 5000; i++) {
        float f = shared_modules_random_random();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        low = std::min(low, f);
        high = std::max(high, f);
        float u = shared_modules_random_uniform(-2.5f, 4.0f);
        ASSERT_GE(u, -2.5f);
        ASSERT_LE(u, 4.0f);
        float r = shared_modules_random_uniform(3.0f, 1.0f); // a reversed range is fine
        ASSERT_GE(r, 1.0f);
        ASSERT_LE(r, 3.0f);
    }
    EXPECT_LT(low, 0.01f);
    EXPECT_GT(high, 0.99f);
    shared_modules_random_seed(0);
    // 0x001E8CEC: mantissa 0x1E8CEC of [1, 2), less one.
    EXPECT_FLOAT_EQ(shared_modules_random_random(), (float)0x1E8CEC / (1 << 23));
}

} // namespace
