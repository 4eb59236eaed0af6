// The colour wheel's segments, rounding and wrapping.
#include <gtest/gtest.h>

#include <cmath>

#include "shared-module/rainbowio/__init__.h"

namespace {

TEST(Colorwheel, Positions) {
    // Positions wrap at 256, so 510 and -2 both land on 254. The scaling by 3 comes before the
    // truncation: 42.5 gives 127 (0x7F) for the rising channel and leaves 255 - 127 = 128 (0x80)
    // for the falling one.
    struct {
        float pos;
        int32_t rgb;
    } const cases[] = {
        {0, 0xFF0000},     {85, 0x00FF00},    {170, 0x0000FF},   {254, 0xFC0003},    {256, 0xFF0000},
        {42.5f, 0x807F00}, {84.9f, 0x01FE00}, {127.5f, 0x00807F}, {255.9f, 0xFF0000}, {510, 0xFC0003},
        {-2, 0xFC0003},    {-256, 0xFF0000},  {-86, 0x0000FF}, {-85.5f, 0x0100FE}, {1e30f, 0xFF0000},
        {INFINITY, 0xFF0000}, {NAN, 0xFF0000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(colorwheel(c.pos), c.rgb) << c.pos;
    }
}

TEST(Colorwheel, EveryPositionIsAValidColour) {
    // Steps of 0.1 from -512 to 512, two full turns on each side of zero.
    for (int tenth = -5120; tenth <= 5120; tenth++) {
        int32_t rgb = colorwheel(tenth / 10.0f);
        ASSERT_GE(rgb, 0) << tenth;
        ASSERT_LE(rgb, 0xFFFFFF) << tenth;
        int sum = (rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
        ASSERT_EQ(sum, 255) << tenth; // two channels share 255, the third is off
    }
}

} // namespace
