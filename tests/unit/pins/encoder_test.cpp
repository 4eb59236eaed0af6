// IncrementalEncoder's interrupt counting against the encoder model.
#include <errno.h>
#include <gtest/gtest.h>

#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-module/rotaryio/__init__.h"
#include "sim/devices/encoder/sim_encoder.h"
#include "sim/devices/gpio/sim_gpio.h"

namespace {

const mcu_pin_obj_t *const kA = MCU_PIN(0, 0);
const mcu_pin_obj_t *const kB = MCU_PIN(1, 20);  // on the other controller

class Encoder : public ::testing::Test {
protected:
    // The model is attached before a test constructs the encoder, so the lines already rest at a
    // detent when the first state is read.
    void SetUp() override {
        sim_gpio_reset();
        sim_encoder_attach(kA->port, kA->number, kB->port, kB->number);
    }
    void TearDown() override {
        // The GPIO driver may still hold callbacks that point into this fixture, so they are
        // removed before it is destroyed. Tests that have already called deinit rely on the second
        // call doing nothing.
        common_hal_rotaryio_incrementalencoder_deinit(&encoder);
        sim_encoder_detach(kA->port, kA->number);
        sim_gpio_reset();
    }
    // The sign of quarters gives the direction and bounces adds contact chatter. A failed ASSERT
    // here leaves only this helper, so the calling test carries on.
    void turn(int quarters, int bounces = 0) { ASSERT_TRUE(sim_encoder_turn(kA->port, kA->number, quarters, bounces)); }
    rotaryio_incrementalencoder_obj_t encoder{};
};

}  // namespace

TEST_F(Encoder, CountsDetentsForEachDivisorWithBounceAndReversal) {
    // The position counts whole detents of divisor quarter steps: 7 quarters with divisor 4 give
    // 1, and the other three stay below a full count. Bounces must not change the result.
    struct Case {
        int divisor, quarters, bounces;
        ql_int_t position;
    } cases[] = {
        {4, 4, 0, 1},  {4, -4, 0, -1}, {4, 8, 3, 2},  {4, 3, 0, 0},  {4, 7, 0, 1},
        {2, 4, 0, 2},  {2, -6, 2, -3}, {1, 5, 0, 5},  {1, -3, 4, -3},
    };
    for (const Case &c : cases) {
        // The same record is used for each case, so the expected positions hold only because
        // construct starts again from zero.
        ASSERT_EQ(common_hal_rotaryio_incrementalencoder_construct(&encoder, kA, kB), 0);
        EXPECT_EQ(encoder.state, 3) << "both pulled up at rest";
        common_hal_rotaryio_incrementalencoder_set_divisor(&encoder, c.divisor);
        turn(c.quarters, c.bounces);
        EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&encoder), c.position)
            << "divisor " << c.divisor << " quarters " << c.quarters << " bounces " << c.bounces;
        common_hal_rotaryio_incrementalencoder_deinit(&encoder);
        // Back to a detent for the next case.
        sim_encoder_attach(kA->port, kA->number, kB->port, kB->number);
    }
}

TEST_F(Encoder, ThePositionCanBeSetAndDeinitStopsCounting) {
    ASSERT_EQ(common_hal_rotaryio_incrementalencoder_construct(&encoder, kA, kB), 0);
    common_hal_rotaryio_incrementalencoder_set_position(&encoder, 100);
    // No divisor has been set, so the one from construct applies: 4 quarters move the position
    // from 100 to 101, and 8 back take it to 99.
    turn(4);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&encoder), 101);
    turn(-8);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&encoder), 99);
    common_hal_rotaryio_incrementalencoder_deinit(&encoder);
    common_hal_rotaryio_incrementalencoder_deinit(&encoder);
    EXPECT_TRUE(common_hal_rotaryio_incrementalencoder_deinited(&encoder));
    EXPECT_EQ(sim_gpio_flags(kA->port, kA->number) & GPIO_INT_ENABLE, 0u);
    // The field is set directly to a mark; eight quarters would move it by two if a callback were
    // still active.
    encoder.position = 7;
    turn(8);  // no callback may still point at the record
    EXPECT_EQ(encoder.position, 7);
}

TEST_F(Encoder, DriverFailuresUndoTheSetUp) {
    sim_gpio_set_ready(kB->port, false);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_construct(&encoder, kA, kB), -ENODEV);
    EXPECT_TRUE(common_hal_rotaryio_incrementalencoder_deinited(&encoder));
    sim_gpio_set_ready(kB->port, true);

    // Pin B fails after pin A has been set up, so construct has to take A's callback away again
    // before it returns the error.
    sim_gpio_inject_error(kB->port, kB->number, SIM_GPIO_CONFIGURE, EIO);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_construct(&encoder, kA, kB), -EIO);
    EXPECT_TRUE(common_hal_rotaryio_incrementalencoder_deinited(&encoder));
    encoder.position = 0;
    turn(4);
    EXPECT_EQ(encoder.position, 0) << "pin A's callback was removed again";
}

// Feeds pin states to the decoder with no GPIO involved. A state holds the two pins as two bits,
// and a step counts only if one bit changes: 0, 2, 3, 1, 0 is four steps one way, a full count at
// divisor 4, and 0, 1, 3, 2, 0 takes it back.
TEST(SoftEncoder, TheTransitionTableOnSingleSteps) {
    rotaryio_incrementalencoder_obj_t e{};
    e.divisor = 4;
    shared_module_softencoder_state_init(&e, 0);
    for (uint8_t s : {2, 3, 1, 0}) shared_module_softencoder_state_update(&e, s);
    EXPECT_EQ(e.position, 1);
    for (uint8_t s : {1, 3, 2, 0}) shared_module_softencoder_state_update(&e, s);
    EXPECT_EQ(e.position, 0);
    // Going to 2 and back to 0 adds a step and removes it, so chatter on one pin cancels out.
    for (uint8_t s : {2, 0}) shared_module_softencoder_state_update(&e, s);  // bounce
    EXPECT_EQ(e.sub_count, 0);
    // From 0 to 3 both bits change, which leaves the direction unknown.
    for (uint8_t s : {3, 0, 0}) shared_module_softencoder_state_update(&e, s);  // double changes count nothing
    EXPECT_EQ(e.sub_count, 0);
    EXPECT_EQ(e.position, 0);
}
