/*
 * Runs a table of start, end and length triples through normalize_buffer_bounds and checks the
 * start and length that it writes back through its pointers.
 */
#include <gtest/gtest.h>

#include "shared-bindings/util.h"

TEST(BufferBounds, SlicesCountFromEitherEndAndNeverGoNegative) {
    struct Case {
        int32_t start, end;
        size_t length;
        int32_t slice_start;
        size_t slice_length;
    } cases[] = {
        {0, INT32_MAX, 10, 0, 10}, {-2, INT32_MAX, 10, 8, 2}, {-100, INT32_MAX, 10, 0, 10},
        {2, -1, 10, 2, 7},         {5, 3, 10, 5, 0},          {0, 20, 10, 0, 10},
        {3, -20, 10, 3, 0},        {0, INT32_MAX, 0, 0, 0},   {12, INT32_MAX, 10, 12, 0},
    };
    for (const Case &c : cases) {
        // The call rewrites both values in place, so it gets copies: -2 with length 10 becomes
        // start 8, length 2.
        int32_t start = c.start;
        size_t length = c.length;
        normalize_buffer_bounds(&start, c.end, &length);
        EXPECT_EQ(start, c.slice_start) << c.start << ":" << c.end << " of " << c.length;
        EXPECT_EQ(length, c.slice_length) << c.start << ":" << c.end << " of " << c.length;
    }
}
