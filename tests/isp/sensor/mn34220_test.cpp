// The MN34220 driver: mode choice, frame lengths, gain codes, the sync list,
// the exposure and white-balance defaults, and its I2C access on the board.
#include "tests/isp/isp_fixture.h"

#include "board/sim/sim.h"
#include "isp/sensor/i2c_requests.h"

using namespace isptest;
using testsupport::capture_stdout;

namespace {

// Each test starts from sensor_global_init and an all-zero AE profile, and TearDown calls
// sensor_exit before the board fixture goes down. ARefusedAdapterSettingIsNamedOnce calls TearDown
// and SetUp by hand to restart the board with another configuration, so the two must stay a
// matching pair.
class Mn34220Test : public IspTest {
protected:
    // The board fixture comes up first and the driver's global state is reset after it. profile_
    // is zeroed so a field no call has set reads 0, not whatever an earlier cmos_fps_set left.
    void SetUp() override
    {
        IspTest::SetUp();
        sensor_global_init();
        memset(&profile_, 0, sizeof profile_);
    }
    void TearDown() override
    {
        sensor_exit();
        IspTest::TearDown();
    }

    // Each call also consumes the pending update flags. A second call with nothing changed flags
    // nothing (see TheSyncListCarriesEachModesRegisters), so tests call it once to clear the flags
    // before they look for a change.
    ISP_SENSOR_SYNC_REGS_S sync_list()
    {
        ISP_SENSOR_SYNC_REGS_S regs;
        cmos_get_sns_regs_info(&regs);
        return regs;
    }

    // The frame length the driver asks for at `fps`, as its sync list carries it.
    u32 vmax_at(f32 fps)
    {
        cmos_fps_set(fps, &profile_);
        ISP_SENSOR_SYNC_REGS_S r = sync_list();
        // The frame length's high byte sits in slot 7 of the 9-entry linear list and in slot 9 of
        // the 11-entry WDR lists. For example, linear 1125 = 0x0465 gives slot 7 = 0x04 and slot 8
        // = 0x65.
        u32 hi = r.u32RegNum == 9 ? 7 : 9;
        return r.astI2cData[hi].u32Data << 8 | r.astI2cData[hi + 1].u32Data;
    }

    // Filled by cmos_fps_set and cmos_get_ae_default; the tests read the frame length, the maximum
    // integration time and the lines per 500 ms from it.
    AE_SENSOR_PROFILE_S profile_;
};

TEST_F(Mn34220Test, ImageModeFromSizeFrameRateAndWdrMode)
{
    struct Case {
        const char *name;
        u8 wdr;
        u16 width, height;
        f32 fps;
        s32 result;
        u32 vmax; // at the requested rate, 0 when refused
    };
    const Case cases[] = {
        {"1080p30 linear: mode 2", 0, 1920, 1080, 30, 0, 1125},
        {"1080p30.5 linear: mode 1", 0, 1920, 1080, 30.5f, 0, 2213},  // 67500 / 30.5
        {"1080p60 linear: mode 1", 0, 1920, 1080, 60, 0, 1125},
        {"1080p61 refused", 0, 1920, 1080, 61, -1, 0},
        {"wider than 1920 refused", 0, 1921, 1080, 30, -1, 0},
        {"taller than 1080 refused", 0, 1920, 1088, 30, -1, 0},
        {"720p120 linear: mode 3", 0, 1280, 720, 120, 0, 750},
        {"720p in line WDR refused", 2, 1280, 720, 30, -1, 0},
        {"VGA240 linear: mode 4", 0, 640, 480, 240, 0, 562},          // 134880 / 240
        {"VGA241 refused", 0, 640, 480, 241, -1, 0},
        {"1080p30 line WDR", 2, 1920, 1080, 30, 0, 1250},             // 37500 / 30
        {"1080p31 line WDR refused", 2, 1920, 1080, 31, -1, 0},
        {"1080p30 frame WDR uses mode 2", 3, 1920, 1080, 30, 0, 1125},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case so that each mode choice starts from the driver's defaults, not
        // from the mode the previous case picked.
        sensor_global_init();
        s32 ret = 0;
        std::string out = capture_stdout([&] {
            cmos_set_wdr_mode(c.wdr);
            ISP_CMOS_SENSOR_IMAGE_MODE_S m = {c.width, c.height, c.fps};
            ret = cmos_set_image_mode(&m);
        });
        EXPECT_EQ(ret, c.result);
        // For refused cases only the printed message is checked; the profile is not looked at.
        if (c.result != 0) {
            EXPECT_NE(out.find("Not support! Width:"), std::string::npos);
            continue;
        }
        EXPECT_EQ(vmax_at(c.fps), c.vmax);
        EXPECT_EQ(profile_.u32FullLinesStd, c.vmax);
        // The maximum integration time is two lines under the frame length: 1125 gives 1123, the
        // same value the AE defaults report.
        EXPECT_EQ(profile_.u32MaxIntTime, c.vmax - 2);
    }
}

TEST_F(Mn34220Test, AModeAlreadyProgrammedAnswersNoChange)
{
    ISP_CMOS_SENSOR_IMAGE_MODE_S m = {1920, 1080, 30};
    capture_stdout([&] {
        cmos_set_wdr_mode(0);
        EXPECT_EQ(cmos_set_image_mode(&m), 0);
        // After sensor_init has programmed mode 2, a request that maps to the same mode is
        // answered with -1.
        EXPECT_EQ(sensor_init(), 0); // writes the 1080p30 sequence
    });
    m.f32Fps = 25;
    EXPECT_EQ(cmos_set_image_mode(&m), -1); // same mode, only the rate changes
    m.f32Fps = 50;
    EXPECT_EQ(cmos_set_image_mode(&m), 0); // mode 1 now
}

TEST_F(Mn34220Test, FrameLengthPerModeAndFrameRate)
{
    struct Case {
        const char *name;
        u16 width, height;
        f32 mode_fps, fps;
        u32 vmax;
        f32 offset;
    };
    // The frame length scales as mode_vmax × mode_fps / fps. For example, 1125 × 30 / 25 = 1350
    // and 750 × 120 / 100 = 900. At 0.5 fps, 67500 is clamped to 65535, the most the two 8-bit
    // registers hold.
    const Case cases[] = {
        {"mode 2 at 30", 1920, 1080, 30, 30, 1125, 0.8045f},
        {"mode 2 at 25", 1920, 1080, 30, 25, 1350, 0.8045f},
        {"mode 2 at 0.5 clamps", 1920, 1080, 30, 0.5f, 65535, 0.8045f},
        {"mode 1 at 50", 1920, 1080, 60, 50, 1350, 0.6082f},
        {"mode 3 at 100", 1280, 720, 120, 100, 900, 0.5982f},
        {"mode 4 at 120", 640, 480, 240, 120, 1124, 0.4309f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sensor_global_init();
        cmos_set_wdr_mode(0);
        ISP_CMOS_SENSOR_IMAGE_MODE_S m = {c.width, c.height, c.mode_fps};
        ASSERT_EQ(cmos_set_image_mode(&m), 0);
        EXPECT_EQ(vmax_at(c.fps), c.vmax);
        EXPECT_FLOAT_EQ(profile_.stIntTimeAccu.f32Offset, c.offset);
        // For example, 1350 lines at 25 fps gives 1350 × 25 × 0.5 = 16875 lines per half second.
        EXPECT_EQ(profile_.u32LinesPer500ms, (u32)(c.vmax * c.fps * 0.5f));
    }
    // Out of the mode's range: refused, nothing changes.
    u32 before = vmax_at(25);
    std::string out = capture_stdout([&] { cmos_fps_set(0.4f, &profile_); });
    EXPECT_NE(out.find("Not support Fps: 0.400000"), std::string::npos);
    EXPECT_EQ(profile_.u32FullLinesStd, before);
}

TEST_F(Mn34220Test, GainTableLookupRoundsDown)
{
    struct Case {
        u32 wanted, gain, index;
    };
    // The lookup keeps the largest table entry not above the wanted gain. Below the first entry
    // (1000 < 1024) it gives entry 0, and past the last (40000) it gives entry 80 = 32382.
    // Analogue and digital lookups give the same results here.
    const Case cases[] = {
        {1000, 1024, 0}, {1024, 1024, 0},  {1069, 1024, 0},    {1070, 1070, 1},     {1100, 1070, 1},
        {8134, 8134, 48}, {8135, 8134, 48}, {32381, 31031, 79}, {32382, 32382, 80}, {40000, 32382, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        // idx starts at 99 so that a lookup that never writes its index fails the check.
        u32 lin = c.wanted, idx = 99;
        cmos_again_calc_table(&lin, &idx);
        EXPECT_EQ(lin, c.gain);
        EXPECT_EQ(idx, c.index);
        lin = c.wanted, idx = 99;
        cmos_dgain_calc_table(&lin, &idx);
        EXPECT_EQ(lin, c.gain);
        EXPECT_EQ(idx, c.index);
    }
    u32 idx = 0;
    // A null gain pointer only prints; the index is not checked afterwards.
    std::string out = capture_stdout([&] { cmos_again_calc_table(nullptr, &idx); });
    EXPECT_EQ(out, "null pointer when get ae sensor gain info  value!\n");
}

TEST_F(Mn34220Test, TheSyncListCarriesEachModesRegisters)
{
    struct Slot {
        u32 addr;
        u8 delay;
    };
    const std::vector<Slot> linear = {{0x0202, 0}, {0x0203, 0}, {0x3280, 1}, {0x0204, 1}, {0x0205, 1},
                                      {0x3108, 1}, {0x3109, 1}, {0x0340, 0}, {0x0341, 0}};
    const std::vector<Slot> line = {{0x0202, 0}, {0x0203, 0}, {0x3280, 1}, {0x0204, 1}, {0x0205, 1}, {0x3108, 1},
                                    {0x3109, 1}, {0x312A, 1}, {0x312B, 1}, {0x0340, 1}, {0x0341, 1}};
    const std::vector<Slot> frame = {{0x0202, 0}, {0x0203, 0}, {0x3280, 1}, {0x0204, 1}, {0x0205, 1}, {0x3108, 1},
                                     {0x3109, 1}, {0x0202, 1}, {0x0203, 1}, {0x0340, 0}, {0x0341, 0}};
    struct Case {
        const char *name;
        u8 wdr;
        const std::vector<Slot> &slots;
    };
    // Line WDR carries two extra slots (0x312A/0x312B) and delays its frame length by one frame.
    // Frame WDR repeats 0x0202/0x0203 in slots 7 and 8 with a delay of one.
    const Case cases[] = {{"linear", 0, linear}, {"line WDR", 2, line}, {"frame WDR", 4, frame}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sensor_global_init();
        capture_stdout([&] { cmos_set_wdr_mode(c.wdr); });
        ISP_SENSOR_SYNC_REGS_S r = sync_list();
        EXPECT_EQ(r.enSnsType, 0u);
        EXPECT_EQ(r.u32RegNum, c.slots.size());
        EXPECT_EQ(r.u32RegsDelayFrm, 2u);
        for (size_t i = 0; i < c.slots.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.astI2cData[i].bUpdate, 1u);
            EXPECT_EQ(r.astI2cData[i].u32RegAddr, c.slots[i].addr);
            EXPECT_EQ(r.astI2cData[i].u8DelayFrmNum, c.slots[i].delay);
            EXPECT_EQ(r.astI2cData[i].u8DevAddr, 0x6C);
            // Every slot goes to device 0x6C with a 2-byte register address and 1-byte data.
            EXPECT_EQ(r.astI2cData[i].u32AddrByteNum, 2u);
            EXPECT_EQ(r.astI2cData[i].u32DataByteNum, 1u);
        }
        // Nothing changed: nothing flagged, except frame WDR's two times.
        r = sync_list();
        for (size_t i = 0; i < c.slots.size(); i++) {
            // In frame WDR, the two integration time pairs (slots 0, 1, 7 and 8) are flagged at
            // every call, changed or not.
            bool always = c.wdr == 4 && (i == 0 || i == 1 || i == 7 || i == 8);
            EXPECT_EQ(r.astI2cData[i].bUpdate, always ? 1u : 0u) << i;
        }
    }
}

TEST_F(Mn34220Test, ExposureUpdatesBecomeRegisterValues)
{
    cmos_set_wdr_mode(0);
    // Clears the flags left by the mode change, so the next list shows only what the updates set.
    sync_list();
    cmos_inttime_update(0x0123);
    cmos_gains_update(8, 0); // (8 + 64) x 4 = 0x120; (0 + 64) x 4 = 0x100
    ISP_SENSOR_SYNC_REGS_S r = sync_list();
    // 0x0123 splits into slots 0 and 1. Slot 2 (0x3280) is 0, the analogue gain 0x120 fills slots
    // 3 and 4, and the digital gain 0x100 fills slots 5 and 6.
    const u32 expected[7] = {0x01, 0x23, 0x00, 0x01, 0x20, 0x01, 0x00};
    for (u32 i = 0; i < 7; i++)
        EXPECT_EQ(r.astI2cData[i].u32Data, expected[i]) << i;
    cmos_gains_update(8, 1); // the same analogue gain: 0x3280 = 0x30
    r = sync_list();
    EXPECT_EQ(r.astI2cData[2].u32Data, 0x30u);
    EXPECT_EQ(r.astI2cData[2].bUpdate, 1u);
    // The analogue gain code is unchanged, so its high byte is not sent again. The digital gain (1
    // + 64) × 4 = 0x104 changes only its low byte in slot 6.
    EXPECT_EQ(r.astI2cData[3].bUpdate, 0u);
    EXPECT_EQ(r.astI2cData[6].bUpdate, 1u); // 0x104
    cmos_gains_update(9, 1);
    EXPECT_EQ(sync_list().astI2cData[2].u32Data, 0x00u);
}

TEST_F(Mn34220Test, LineWdrAlternatesTheTwoIntegrationTimes)
{
    capture_stdout([&] { cmos_set_wdr_mode(2); });
    sync_list();
    cmos_inttime_update(0x0456); // first call after start: 0x312A/0x312B
    cmos_inttime_update(0x0789); // then 0x0202/0x0203
    // Slots 7 and 8 hold the first time (0x0456) and slots 0 and 1 the second (0x0789).
    ISP_SENSOR_SYNC_REGS_S r = sync_list();
    EXPECT_EQ(r.astI2cData[7].u32Data, 0x04u);
    EXPECT_EQ(r.astI2cData[8].u32Data, 0x56u);
    EXPECT_EQ(r.astI2cData[0].u32Data, 0x07u);
    EXPECT_EQ(r.astI2cData[1].u32Data, 0x89u);
}

TEST_F(Mn34220Test, IntegrationTimeLimitPerWdrMode)
{
    struct Case {
        const char *name;
        u8 wdr;
        u32 fswdr, ratio, expected;
    };
    // Frame WDR at ratio 128 gives 1123 × 64 / 128 = 561, and ratio 0 is taken as 1, giving 71872.
    // Line WDR at ratio 64 gives min(1220, 610) = 610. With the attribute set to 1, the first call
    // gives 1250 − 760 = 490.
    const Case cases[] = {
        {"frame WDR", 3, 0, 128, (1123 * 64) / 128},
        {"frame WDR, ratio 0 counts as 1", 3, 0, 0, 1123 * 64},
        {"line WDR", 2, 0, 64, std::min((1220u * 64) / 64, (1220u * 64) / 128)},
        {"line WDR long frame, first call", 2, 1, 64, 1250 - 760},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sensor_global_init();
        capture_stdout([&] { cmos_set_wdr_mode(c.wdr); });
        u32 mode = c.fswdr;
        // The attribute is passed by pointer, so mode must be an lvalue.
        cmos_ae_fswdr_attr_set(&mode);
        u32 max = 0;
        cmos_get_inttime_max(c.ratio, &max);
        EXPECT_EQ(max, c.expected);
    }
    sensor_global_init();
    u32 untouched = 77;
    cmos_get_inttime_max(64, &untouched); // linear: left alone
    EXPECT_EQ(untouched, 77u);
}

TEST_F(Mn34220Test, ExposureAndWhiteBalanceDefaults)
{
    ASSERT_EQ(cmos_get_ae_default(&profile_), 0);
    const u8 thresh[4] = {0x0D, 0x28, 0x60, 0x80};
    EXPECT_EQ(memcmp(profile_.au8HistThresh, thresh, 4), 0);
    EXPECT_EQ(profile_.u8AeCompensation, 0x38);
    // At 25 fps, 1125 lines over half a second: 1125 × 25 / 2 = 14062 with integer division.
    EXPECT_EQ(profile_.u32LinesPer500ms, 1125u * 25 / 2);
    EXPECT_EQ(profile_.u32InitExposure, 921600u);
    EXPECT_EQ(profile_.u32MaxIntTime, 1123u);
    EXPECT_EQ(profile_.u32MaxAgain, 32382u);
    EXPECT_FLOAT_EQ(profile_.stIntTimeAccu.f32Offset, 0.8045f);
    EXPECT_EQ(profile_.stAERouteAttr.u32TotalNum, 0u);
    EXPECT_EQ(profile_.enMaxIrisFNO, 9u);

    // Line WDR at 1250 lines: the 30 fps routes and the lower gain targets.
    capture_stdout([&] { cmos_set_wdr_mode(2); });
    // Line WDR changes the defaults: compensation 0x40, lower gain targets and five route nodes.
    ASSERT_EQ(cmos_get_ae_default(&profile_), 0);
    EXPECT_EQ(profile_.u8AeCompensation, 0x40);
    EXPECT_EQ(profile_.u32MaxAgainTarget, 8134u);
    EXPECT_EQ(profile_.u32MaxDgainTarget, 1024u);
    ASSERT_EQ(profile_.stAERouteAttr.u32TotalNum, 5u);
    EXPECT_EQ(profile_.stAERouteAttr.astRouteNode[1].u32IntTime, 140u);
    EXPECT_EQ(profile_.stAERouteAttr.astRouteNode[4].u32SysGain, 131071u);
    EXPECT_EQ(profile_.stAERouteExAttr.astRouteExNode[4].u32IspDgain, 16384u);

    AWB_SENSOR_PROFILE_S awb;
    ASSERT_EQ(cmos_get_awb_default(&awb), 0);
    EXPECT_EQ(awb.u16WbRefTemp, 5000);
    EXPECT_EQ(awb.au16GainOffset[0], 496);
    EXPECT_EQ(awb.as32WbPara[5], -123490);
    EXPECT_EQ(awb.au16HighCCM[1], 0x8000 | 142); // -142, sign in bit 15
    EXPECT_EQ(awb.au8Sat[0], 120);               // the WDR table

    ISP_SENSOR_BLC_S blc;
    ASSERT_EQ(cmos_get_isp_black_level(&blc), 0);
    EXPECT_EQ(blc.au16BlackLevel[3], 255);
    ISP_SENSOR_DEFAULT_S def;
    ASSERT_EQ(cmos_get_isp_default(&def), 0);
    EXPECT_EQ(def.stDrc.u32WhiteLevel, 4095u);
    EXPECT_EQ(def.stGammafe.bValid, 1u);
    EXPECT_EQ(def.u32MaxWidth, 1920u);

    std::string out = capture_stdout([] { cmos_get_ae_default(nullptr); });
    EXPECT_EQ(out, "null pointer when get ae default value!\n");
}

TEST_F(Mn34220Test, RegisterWritesReachTheSensorAddressLowByteFirst)
{
    ASSERT_EQ(sensor_i2c_init(), 0);
    EXPECT_EQ(sensor_write_register(0x3001, 0xD3), 0);
    // A swapped address would have landed at 0x0130, the bytes of 0x3001 reversed; that register
    // must stay 0.
    EXPECT_EQ(sim::sensor_reg(0x3001), 0xD3);
    EXPECT_EQ(sim::sensor_reg(0x0130), 0x00);
    // A second init on an open adapter returns 0. A second exit returns -1 because nothing is
    // open.
    EXPECT_EQ(sensor_i2c_init(), 0); // already open: no second open
    EXPECT_EQ(sensor_i2c_exit(), 0);
    EXPECT_EQ(sensor_i2c_exit(), -1);
}

// The adapter refusing a setting from some call on: each call fails with
// the firmware's message, and the refused request is named once, not at
// every register written.
TEST_F(Mn34220Test, ARefusedAdapterSettingIsNamedOnce)
{
    struct Case {
        const char *name;
        unsigned long request;
        s32 (*call)();
        const char *says; // at every call
    } cases[] = {
        {"I2C_CMD_SET_DEV", I2C_CMD_SET_DEV, [] { return sensor_i2c_init(); }, "CMD_SET_DEV error!\n"},
        {"I2C_CMD_SET_REG_WIDTH", I2C_CMD_SET_REG_WIDTH, [] { return sensor_write_register(0x3001, 0xD3); },
         "CMD_SET_REG_WIDTH error!\n"},
        {"I2C_CMD_SET_DATA_WIDTH", I2C_CMD_SET_DATA_WIDTH, [] { return sensor_write_register(0x3001, 0xD3); },
         "du_i2c write faild!\n"},
    };
    // The search restarts one past each match, so overlapping occurrences count as well.
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The board restarts with a configuration that makes it refuse this request.
        conf_ = "fail_from = " + std::to_string(c.request) + " 1\n";
        SetUp();
        const std::string out = capture_stdout([&] {
            // Except in the SET_DEV case, init must succeed so the write reaches the refused
            // setting. In the SET_DEV case, the failing init is itself the call under test.
            if (c.request != I2C_CMD_SET_DEV) {
                ASSERT_EQ(sensor_i2c_init(), 0);
            }
            for (int i = 0; i < 3; i++)
                EXPECT_NE(c.call(), 0) << i;
        });
        EXPECT_EQ(count(out, c.says), 3u) << out;
        // The request's name followed by " (" must appear once for three failing calls, not once
        // per register written.
        EXPECT_EQ(count(out, std::string(c.name) + " ("), 1u) << out;
        EXPECT_EQ(count(out, "refused on /dev/i2c-0"), 1u) << out;
        // The result is ignored: in the SET_DEV case nothing was opened.
        sensor_i2c_exit();
    }
}

TEST_F(Mn34220Test, PixelDetectRunsAtFiveFramesASecond)
{
    capture_stdout([&] {
        ISP_CMOS_SENSOR_IMAGE_MODE_S m = {1920, 1080, 30};
        cmos_set_wdr_mode(0);
        cmos_set_image_mode(&m);
        ASSERT_EQ(sensor_init(), 0);
    });
    // 6750 lines is 1125 × 30 / 5, which is 0x1A5E; 6748 lines of exposure is 0x1A5C.
    cmos_set_pixel_detect(1); // 6750 lines, 6748 of exposure, unity gains
    const struct {
        u16 reg;
        u8 value;
    } regs[] = {{0x0340, 0x1A}, {0x0341, 0x5E}, {0x0202, 0x1A}, {0x0203, 0x5C},
                {0x0204, 1},    {0x0205, 0},    {0x3108, 1},    {0x3109, 0}};
    for (auto &r : regs)
        EXPECT_EQ(sim::sensor_reg(r.reg), r.value) << std::hex << r.reg;
    cmos_set_pixel_detect(0);
    // Back to 1125 lines (0x0465) once detection is off.
    EXPECT_EQ(sim::sensor_reg(0x0340), 0x04);
    EXPECT_EQ(sim::sensor_reg(0x0341), 0x65);
    EXPECT_EQ(sync_list().astI2cData[8].bUpdate, 1u); // the whole list goes out again
}

TEST_F(Mn34220Test, IniFilePath)
{
    EXPECT_EQ(sensor_set_inifile_path(nullptr), 0);
    // 226 characters are accepted and 227 refused, with the message below.
    EXPECT_EQ(sensor_set_inifile_path("/mnt/"), 0);
    EXPECT_EQ(sensor_set_inifile_path(std::string(226, 'a').c_str()), 0);
    std::string out = capture_stdout([] { EXPECT_EQ(sensor_set_inifile_path(std::string(227, 'a').c_str()), -1); });
    EXPECT_EQ(out, "Set inifile path is larger PATHLEN_MAX!\n");
}

} // namespace
