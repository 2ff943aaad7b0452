// The GPIO lines on the simulated board.
#include "app/devices/gpio.h"

#include <gmock/gmock.h>

#include "tests/support/board_fixture.h"

using testsupport::capture_stdout;
using testsupport::events;

namespace {

constexpr uint32_t gpio(uint32_t bank, uint32_t pin) { return bank * 256 + pin; }

class GpioTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        close_gpio_dev();
    }
    void TearDown() override { close_gpio_dev(); }
};

TEST_F(GpioTest, GpioCallsRefuseUntilTheDeviceIsOpen)
{
    struct Case {
        const char *name;
        int (*call)();
    } cases[] = {
        {"config", [] { return config_gpio(gpio(10, 0), 1); }},
        {"mux", [] { return muxtrl_gpio(gpio(10, 0), 0); }},
        {"set", [] { return set_gpio_value(gpio(10, 0), 1); }},
        {"get", [] { return get_gpio_value(gpio(10, 0)); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        int rc = 0;
        std::string out = capture_stdout([&] { rc = c.call(); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out, "Open /dev/kxgpiodev not open!\n");
    }
    EXPECT_TRUE(events("gpio ").empty());
}

TEST_F(GpioTest, GpioDrivesOutputsAndReadsInputs)
{
    ASSERT_GE(open_gpio_dev(), 0);
    EXPECT_EQ(config_gpio(gpio(10, 0), 1), 0);
    EXPECT_EQ(muxtrl_gpio(gpio(10, 0), 0), 0);

    EXPECT_EQ(set_gpio_value(gpio(10, 0), 1), 0);
    EXPECT_EQ(get_gpio_value(gpio(10, 0)), 1);
    // Only 1 means high: any other level drives the line low.
    EXPECT_EQ(set_gpio_value(gpio(10, 0), 2), 0);
    EXPECT_EQ(get_gpio_value(gpio(10, 0)), 0);
    EXPECT_THAT(events("gpio "), testing::ElementsAre(testing::HasSubstr("gpio 10_0 1"),
                                                      testing::HasSubstr("gpio 10_0 0")));

    // The REC key (13_7) reads 0 while pressed.
    EXPECT_EQ(get_gpio_value(3335), 1);
    EXPECT_EQ(sim::control("key rec press"), "ok");
    EXPECT_EQ(get_gpio_value(3335), 0);
    EXPECT_EQ(sim::control("key rec release"), "ok");
    EXPECT_EQ(get_gpio_value(3335), 1);

    // A line number the driver doesn't have is an error, not a level.
    EXPECT_EQ(get_gpio_value(gpio(40, 1)), -1);
}

// A refused request is told once for each line, and told again only after
// it has worked on that line: a dead line read many times a second does not
// flood the console, and another line's refusal is not hidden by it.
TEST_F(GpioTest, ARefusedRequestIsToldOncePerLine)
{
    struct Case {
        const char *name;
        const char *conf;
        int (*call)();
        const char *says;
    } cases[] = {
        {"an LED on", "fail_once = 0x201 1", [] { return set_gpio_value(gpio(10, 0), 1); },
         "GPIO request GPIO_REQ_SET_HIGH (drive a line high"},
        {"an LED off", "fail_once = 0x301 1", [] { return set_gpio_value(gpio(10, 0), 0); },
         "GPIO request GPIO_REQ_SET_LOW (drive a line low"},
        {"a key read", "fail_once = 0x401 1", [] { return get_gpio_value(gpio(13, 7)); },
         "GPIO request GPIO_REQ_GET (read a line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        close_gpio_dev();
        testsupport::write_conf(root_, std::string(c.conf) + "\n");
        sim::start(root_);
        ASSERT_GE(open_gpio_dev(), 0);
        int rc = 0;
        std::string out = capture_stdout([&] { rc = c.call(); });
        EXPECT_EQ(rc, -1);
        EXPECT_THAT(out, testing::HasSubstr(c.says));
        EXPECT_THAT(out, testing::HasSubstr(" on " + std::to_string(c.call == cases[2].call ? 13 : 10)));
        out = capture_stdout([&] { rc = c.call(); });
        EXPECT_GE(rc, 0);
        EXPECT_EQ(out, "") << "a request that works says nothing";
    }
    // A line the driver does not have refuses every read: told once, and
    // not again when another line's read works; another such line is told
    // on its own.
    std::string out = capture_stdout([] {
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(get_gpio_value(gpio(40, 1)), -1);
    });
    EXPECT_EQ(out, "GPIO request GPIO_REQ_GET (read a line (a key, the TV or USB cable, an LED)) on 40_1 refused: "
                   "Invalid argument; told again once it has worked\n");
    out = capture_stdout([] {
        EXPECT_GE(get_gpio_value(gpio(13, 7)), 0);
        EXPECT_EQ(get_gpio_value(gpio(40, 1)), -1);
        EXPECT_EQ(get_gpio_value(gpio(41, 1)), -1);
        EXPECT_EQ(get_gpio_value(gpio(41, 1)), -1);
    });
    EXPECT_EQ(out, "GPIO request GPIO_REQ_GET (read a line (a key, the TV or USB cable, an LED)) on 41_1 refused: "
                   "Invalid argument; told again once it has worked\n");
}

} // namespace
