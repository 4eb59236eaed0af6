// The control interface's requests, run without a socket.
#include <gtest/gtest.h>

#include "sim/devices/control/control.h"
#include "sim/devices/gpio/sim_gpio.h"

namespace {

class Control : public ::testing::Test {
protected:
    // The requests act on the shared GPIO model, so its levels, faults and log are put back around
    // each test.
    void SetUp() override { sim_gpio_reset(); }
    void TearDown() override { sim_gpio_reset(); }
};

}  // namespace

TEST_F(Control, PinRequestsReachTheGpioModel) {
    const device *gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
    const device *gpio1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));
    gpio_pin_configure(gpio1, 9, GPIO_INPUT | GPIO_PULL_UP);
    // The reply starts with the level and the flags: 0x10010 is GPIO_INPUT (0x10000) plus
    // GPIO_PULL_UP (0x10).
    EXPECT_EQ(sim_control_execute("pin read P1_09"), "ok 1 0x10010 0\n") << "leading zero is decimal";
    EXPECT_EQ(sim_control_execute("pin drive P1_09 0"), "ok\n");
    EXPECT_EQ(sim_gpio_level(gpio1, 9), 0);
    EXPECT_EQ(sim_control_execute("  pin   release   P1_09  "), "ok\n");
    // With the outside drive gone, the pull-up takes the line back to 1.
    EXPECT_EQ(sim_gpio_level(gpio1, 9), 1);
    // The number is a positive errno, which the driver call then returns negated.
    EXPECT_EQ(sim_control_execute("pin fail P0_31 get 5"), "ok\n");
    EXPECT_EQ(gpio_pin_get(gpio0, 31), -5);
    EXPECT_EQ(sim_control_execute("port ready 0 0"), "ok\n");
    EXPECT_FALSE(device_is_ready(gpio0));

    std::string log = sim_control_execute("log");
    // The three entries fit the pull-up, the drive and the release; reads, the injected fault and
    // the readiness switch add none.
    EXPECT_TRUE(log.starts_with("list 3\n")) << log;
    EXPECT_NE(log.find(" gpio1 9 0\n"), std::string::npos) << log;
    EXPECT_EQ(sim_control_execute("log clear"), "ok\n");
    EXPECT_EQ(sim_control_execute("log"), "list 0\n");
}

TEST_F(Control, MalformedRequestsGetErrorsAndChangeNothing) {
    const char *requests[] = {
        "",          "nonsense",          "pin",           "pin read",           "pin read P2_00",
        "pin read P0_32", "pin read P0_+1", "pin read p0_01", "pin read P0_1",      "pin read P0_01 extra",
        "pin drive P0_01", "pin drive P0_01 2", "pin drive P0_01 -1", "pin drive P0_01 1x", "pin fail P0_01 set",
        "pin fail P0_01 poke 5", "pin fail P0_01 set 999", "port ready 2 1", "port ready 0", "log 1",
        "uptime now",
    };
    for (const char *request : requests) {
        EXPECT_TRUE(sim_control_execute(request).starts_with("error ")) << '"' << request << '"';
    }
    // A request has to be refused before it takes effect. The readiness check matters for "port
    // ready 0", whose missing value must not be taken as 0.
    EXPECT_TRUE(sim_gpio_log().empty());
    EXPECT_TRUE(device_is_ready(DEVICE_DT_GET(DT_NODELABEL(gpio0))));
}
