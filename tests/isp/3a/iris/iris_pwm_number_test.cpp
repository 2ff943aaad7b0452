// The DC iris asks the ISP driver once which PWM output drives it: in a
// process of its own, so that no earlier test has had the answer.
#include "isp/3a/iris/iris_requests.h"
#include "tests/isp/3a/ae/ae_fixture.h"

// While the driver refuses to say, no duty goes out and each change asks
// again; the refusal is told once by the request's name, the firmware's own
// line with it, and the first answer lets the duty through.
TEST_F(AeTest, ARefusedPwmNumberIsToldOnceAndAskedAgain)
{
    TearDown();
    conf_ = "fail_from = " + std::to_string(ISP_PWM_NUM_GET) + " 1\n";
    SetUp();
    ASSERT_EQ(init(), 0);
    const AE_IRIS_CALLBACKS_S cb = ctx().stIrisCb;
    ASSERT_NE(cb.pfn_iris_ops1, nullptr);
    const size_t writes = testsupport::events(" pwm ").size();
    std::string err;
    const std::string out = testsupport::capture_stdout([&] {
        err = testsupport::capture_stderr([&] {
            for (u32 duty : {300, 400, 500})
                EXPECT_EQ(cb.pfn_iris_ops1(duty), -1) << duty;
        });
    });
    EXPECT_EQ(out, "get pwm number failed!\n");
    const std::string told = "ISP_PWM_NUM_GET refused (0xffffffff)";
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find(told), err.rfind(told)) << "told more than once: " << err;
    EXPECT_EQ(testsupport::events(" pwm ").size(), writes) << "a duty went out to no known output";

    TearDown();
    conf_ = "";
    SetUp();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(ctx().stIrisCb.pfn_iris_ops1(777), 0);
    const auto after = testsupport::events(" pwm ");
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.back().find("pwm 0 duty 777 period 1000 enable 1"), std::string::npos) << after.back();
}
