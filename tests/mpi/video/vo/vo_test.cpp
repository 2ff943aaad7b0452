// The video output unit: argument checks of every kind of call from one
// table, the descriptors it opens and closes, and the driver's order of
// bringing the output up.
#include "mpi/video/vo/mpi_vo.h"
#include "mpi/video/vo/vo_requests.h"
#include "tests/support/arg_rules.h"

#include <cstring>
#include <functional>
#include <string>

using argrules::Case;

namespace {

// The codes each case expects: a device number, video layer, channel or graphic layer out of
// range, and a null record.
constexpr s32 kBadDev = (s32)0xA00F8001, kBadLayer = (s32)0xA00F806D, kBadChn = (s32)0xA00F8002,
              kBadGfx = (s32)0xA00F8068, kNull = (s32)0xA00F8006;
// The trace event for a descriptor's bind request; counting these counts binds, as the tests
// compare 4, 2 and 3 of them.
const char *kBind = "ioctl /dev/vo 0x40044f00";

// Each test starts and ends with every descriptor closed, so a test that expects -1 in g_as32VoFd
// or g_as32GfxFd sees only what its own calls opened.
class Vo : public BoardTest {
protected:
    void SetUp() override
    {
        // Tracing makes the simulated board record the events the tests count; it is set before
        // the base SetUp runs.
        conf_ = "trace = 1\n";
        BoardTest::SetUp();
        DU_DUZ_VO_CloseFd();
    }
    void TearDown() override { DU_DUZ_VO_CloseFd(); }

    // A device setting the driver accepts: the "good" row of RefusedDeviceAndLayerSettings, and
    // the record GetPubAttr must return byte for byte.
    static VO_PUB_ATTR_REC_S pal()
    {
        VO_PUB_ATTR_REC_S p{};
        p.u32BgColor = 0x0000FF;
        p.enIntfType = VO_INTF_CVBS;
        p.enIntfSync = VO_OUTPUT_PAL;
        return p;
    }
    // A 720 x 576 layer at 25; a channel rectangle wider than it, such as 721, is refused.
    static VO_LAYER_ATTR_REC_S layer()
    {
        return {{0, 0, 720, 576}, 720, 576, 25, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 0, 0};
    }
};

// For example msg("VoDev", 1) gives "VoDev(1) is invalid\r\n"; a graphic layer of 0xFFFFFFFF is
// expected to print as -1.
std::string msg(const char *what, s32 n) { return std::string(what) + "(" + std::to_string(n) + ") is invalid\r\n"; }

} // namespace

// Numbers are checked before anything is opened; nothing reaches the board.
TEST_F(Vo, NumbersAreRefusedBeforeAnyOpen)
{
    // Static, so the lambdas in the table can use these records without capturing anything.
    static VO_PUB_ATTR_REC_S pub;
    static VO_LAYER_ATTR_REC_S lay;
    static VO_CHN_ATTR_REC_S chn;
    static VO_CSC_REC_S csc;
    static VIDEO_FRAME_REC_S frame;
    static VIDEO_REGION_INFO_S region;
    static u32 word;
    // Each row gives a name, the call, the return code it expects and the stderr text. Rows that
    // also pass null show that the number is checked first.
    std::vector<Case> cases = {
        {"enable device 1", [] { return DU_DUZ_VO_Enable(1); }, kBadDev, msg("VoDev", 1)},
        {"disable device -1", [] { return DU_DUZ_VO_Disable(-1); }, kBadDev, msg("VoDev", -1)},
        {"attributes of device 1", [] { return DU_DUZ_VO_SetPubAttr(1, &pub); }, kBadDev, msg("VoDev", 1)},
        {"device before null", [] { return DU_DUZ_VO_GetDevFrameRate(2, nullptr); }, kBadDev, msg("VoDev", 2)},
        {"enable layer 1", [] { return DU_DUZ_VO_EnableVideoLayer(1); }, kBadLayer, msg("VoLayer", 1)},
        {"layer before null", [] { return DU_DUZ_VO_SetVideoLayerAttr(-1, nullptr); }, kBadLayer,
         msg("VoLayer", -1)},
        {"buffer length of layer 1", [] { return DU_DUZ_VO_SetDispBufLen(1, 3); }, kBadLayer, msg("VoLayer", 1)},
        {"screen frame of layer 2", [] { return DU_DUZ_VO_GetScreenFrame(2, &frame, 0); }, kBadLayer,
         msg("VoLayer", 2)},
        {"channel 32", [] { return DU_DUZ_VO_EnableChn(0, 32); }, kBadChn, msg("VoChn", 32)},
        {"layer before channel", [] { return DU_DUZ_VO_EnableChn(1, 0); }, kBadLayer, msg("VoLayer", 1)},
        {"channel -1 is above 31 unsigned", [] { return DU_DUZ_VO_SetChnAttr(0, -1, &chn); }, kBadChn,
         msg("VoChn", -1)},
        {"send to channel 32", [] { return DU_DUZ_VO_SendFrame(0, 32, &frame, 0); }, kBadChn, msg("VoChn", 32)},
        {"channel before null", [] { return DU_DUZ_VO_GetChnPts(0, 40, nullptr); }, kBadChn, msg("VoChn", 40)},
        {"region luma of layer 1", [] { return DU_DUZ_VO_GetChnRegionLuma(1, 0, &region, &word, 0); }, kBadLayer,
         msg("VoLayer", 1)},
        {"graphic layer 1", [] { return DU_DUZ_VO_SetGraphicLayerCSC(1, &csc); }, kBadGfx, msg("u32Layer", 1)},
        {"graphic layer 0xFFFFFFFF", [] { return DU_DUZ_VO_GetGraphicLayerCSC(0xFFFFFFFFu, &csc); }, kBadGfx,
         msg("u32Layer", -1)},
        {"layer attributes of layer 3", [] { return DU_DUZ_VO_GetVideoLayerAttr(3, &lay); }, kBadLayer,
         msg("VoLayer", 3)},
    };
    // With no open allowed, any access to /dev/vo fails the run.
    argrules::run(cases, argrules::device("/dev/vo"));
    for (s32 fd : g_as32VoFd)
        EXPECT_EQ(-1, fd);
    EXPECT_EQ(-1, g_as32GfxFd);
    // The refusal text must start with the function tag, at position 0, not just contain it.
    std::string err = testsupport::capture_stderr([] { DU_DUZ_VO_Enable(1); });
    EXPECT_EQ(0u, err.find("[Func]:DU_DUZ_VO_Enable [Line]:")) << err;
}

// A null record is found after the descriptor is opened and bound: the bind
// is the only request that reaches the board.
TEST_F(Vo, NullRecordsAreRefusedAfterTheOpen)
{
    static VIDEO_REGION_INFO_S region;
    static u32 word;
    std::vector<Case> cases = {
        {"device attributes", [] { return DU_DUZ_VO_SetPubAttr(0, nullptr); }, kNull, "NULL addr!\r\n"},
        {"device frame rate", [] { return DU_DUZ_VO_GetDevFrameRate(0, nullptr); }, kNull, "NULL addr!\r\n"},
        {"layer attributes", [] { return DU_DUZ_VO_GetVideoLayerAttr(0, nullptr); }, kNull, "NULL addr!\r\n"},
        {"buffer length", [] { return DU_DUZ_VO_GetDispBufLen(0, nullptr); }, kNull, "NULL addr!\r\n"},
        {"screen frame", [] { return DU_DUZ_VO_GetScreenFrame(0, nullptr, 0); }, kNull, "NULL addr!\r\n"},
        {"channel attributes of 5", [] { return DU_DUZ_VO_GetChnAttr(0, 5, nullptr); }, kNull, "NULL addr!\r\n"},
        {"frame to send", [] { return DU_DUZ_VO_SendFrame(0, 0, nullptr, 0); }, kNull, "NULL addr!\r\n"},
        {"frame to release", [] { return DU_DUZ_VO_ReleaseChnFrame(0, 31, nullptr); }, kNull, "NULL addr!\r\n"},
        {"region description", [] { return DU_DUZ_VO_GetChnRegionLuma(0, 0, nullptr, &word, 0); }, kNull,
         "NULL addr!\r\n"},
        {"luma result array", [] { return DU_DUZ_VO_GetChnRegionLuma(0, 0, &region, nullptr, 0); }, kNull,
         "NULL addr!\r\n"},
        {"graphic colour space", [] { return DU_DUZ_VO_SetGraphicLayerCSC(0, nullptr); }, kNull, "NULL addr!\r\n"},
    };
    // Here /dev/vo may be opened, and kBind is the one request it may receive.
    argrules::run(cases, argrules::device("/dev/vo", true, kBind));
    // Channels 5 and 31 each open a descriptor of their own, and the graphic layer has its own,
    // besides channel 0's.
    EXPECT_GT(g_as32VoFd[0], 0);
    EXPECT_GT(g_as32VoFd[5], 0);
    EXPECT_GT(g_as32VoFd[31], 0);
    EXPECT_GT(g_as32GfxFd, 0);
    // Four descriptors, each opened and bound once.
    EXPECT_EQ(4u, testsupport::events(kBind).size());

    // The layer priority is handed to the driver without a check; the driver
    // refuses the address.
    size_t requests = argrules::device_events("/dev/vo", "ioctl");
    // The return is the driver's -1, not kNull, and exactly one more request reaches /dev/vo.
    EXPECT_EQ(-1, DU_DUZ_VO_GetVideoLayerPriority(0, nullptr));
    EXPECT_EQ(requests + 1, argrules::device_events("/dev/vo", "ioctl"));
}

// Device and layer calls share channel 0's descriptor; every other channel
// opens one of its own, bound to its number.
TEST_F(Vo, DescriptorsPerChannelAndClose)
{
    VO_PUB_ATTR_REC_S pub = pal();
    ASSERT_EQ(0, DU_DUZ_VO_SetPubAttr(0, &pub));
    // The device call opened channel 0's descriptor; the layer call and channel 0 must reuse it.
    s32 fd0 = g_as32VoFd[0];
    ASSERT_GT(fd0, 0);
    VO_LAYER_ATTR_REC_S lay = layer();
    ASSERT_EQ(0, DU_DUZ_VO_SetVideoLayerAttr(0, &lay));
    VO_CHN_ATTR_REC_S a0 = {0, {0, 0, 720, 576}, 0}, a5 = {1, {360, 288, 360, 288}, 0};
    ASSERT_EQ(0, DU_DUZ_VO_SetChnAttr(0, 0, &a0));
    EXPECT_EQ(fd0, g_as32VoFd[0]);
    ASSERT_EQ(0, DU_DUZ_VO_SetChnAttr(0, 5, &a5));
    EXPECT_GT(g_as32VoFd[5], 0);
    EXPECT_NE(fd0, g_as32VoFd[5]);
    // Only two binds: the shared descriptor and channel 5's.
    EXPECT_EQ(2u, testsupport::events(kBind).size());

    VO_CHN_ATTR_REC_S got;
    ASSERT_EQ(0, DU_DUZ_VO_GetChnAttr(0, 5, &got));
    // The attributes read back must match those set, compared byte for byte.
    EXPECT_EQ(0, memcmp(&a5, &got, sizeof got));
    ASSERT_EQ(0, DU_DUZ_VO_GetChnAttr(0, 0, &got));
    EXPECT_EQ(0, memcmp(&a0, &got, sizeof got));

    EXPECT_EQ(0, DU_DUZ_VO_CloseFd());
    for (s32 fd : g_as32VoFd)
        EXPECT_EQ(-1, fd);
    // Closing with nothing open still returns 0.
    EXPECT_EQ(0, DU_DUZ_VO_CloseFd()); // nothing open
    // The next call opens again.
    ASSERT_EQ(0, DU_DUZ_VO_GetPubAttr(0, &pub));
    EXPECT_GT(g_as32VoFd[0], 0);
    // Reopening binds again, so the count goes from 2 to 3.
    EXPECT_EQ(3u, testsupport::events(kBind).size());
}

TEST_F(Vo, CloseFdReportsTheLastFailedClose)
{
    // This opens the graphic descriptor; the lambda hands over a zeroed static record.
    ASSERT_EQ(0, DU_DUZ_VO_SetGraphicLayerCSC(0, []() { static VO_CSC_REC_S c{}; return &c; }()));
    s32 real = g_as32GfxFd;
    // The real descriptor is kept and closed at the end so the test does not leave it open.
    g_as32GfxFd = 999999; // a descriptor whose close fails
    s32 ret = 0;
    std::string err = testsupport::capture_stderr([&] { ret = DU_DUZ_VO_CloseFd(); });
    // Closing still resets the descriptor to -1 when the close fails, and it returns an error
    // code.
    EXPECT_EQ((s32)0xA00F8012, ret);
    EXPECT_NE(std::string::npos, err.find("Close Gfx Fail"));
    EXPECT_EQ(-1, g_as32GfxFd);
    bd_close(real);
}

// A failed get leaves the caller's record as it was.
TEST_F(Vo, FailedFrameGetsLeaveTheRecord)
{
    VIDEO_FRAME_REC_S f, before;
    // A byte pattern, so that any write by a failing get shows up in memcmp.
    memset(&f, 0x5A, sizeof f);
    before = f;
    // The output was never set up, so both gets fail.
    EXPECT_NE(0, DU_DUZ_VO_GetChnFrame(0, 0, &f, 0));
    EXPECT_EQ(0, memcmp(&before, &f, sizeof f));
    EXPECT_NE(0, DU_DUZ_VO_GetScreenFrame(0, &f, 0));
    EXPECT_EQ(0, memcmp(&before, &f, sizeof f));
}

// Up device, layer, channel; down the other way round. The driver refuses
// steps out of that order.
TEST_F(Vo, DriverKeepsTheOrderOfTheOutput)
{
    VO_PUB_ATTR_REC_S pub = pal();
    VO_LAYER_ATTR_REC_S lay = layer();
    VO_CHN_ATTR_REC_S chn = {0, {0, 0, 720, 576}, 0};
    // Enabling before any device attributes are set returns ERR_VO_NOT_CONFIG.
    EXPECT_EQ(ERR_VO_NOT_CONFIG, DU_DUZ_VO_Enable(0));
    ASSERT_EQ(0, DU_DUZ_VO_SetPubAttr(0, &pub));
    ASSERT_EQ(0, DU_DUZ_VO_SetVideoLayerAttr(0, &lay));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_EnableVideoLayer(0)); // device off
    ASSERT_EQ(0, DU_DUZ_VO_Enable(0));
    ASSERT_EQ(0, DU_DUZ_VO_SetChnAttr(0, 0, &chn));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_EnableChn(0, 0)); // layer off
    ASSERT_EQ(0, DU_DUZ_VO_EnableVideoLayer(0));
    ASSERT_EQ(0, DU_DUZ_VO_EnableChn(0, 0));

    // Settings that shape what is shown wait until it is off.
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_SetPubAttr(0, &pub));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_SetVideoLayerAttr(0, &lay));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_SetDispBufLen(0, 3));
    VO_CHN_ATTR_REC_S too_big = {0, {0, 0, 721, 576}, 0};
    // A rectangle beyond the 720-wide layer is refused as a bad parameter, not for lack of
    // permission.
    EXPECT_EQ(ERR_VO_ILLEGAL_PARAM, DU_DUZ_VO_SetChnAttr(0, 0, &too_big));

    // Disable is refused while the layer is on, and the layer while the channel is on, until they
    // go off in reverse order.
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_Disable(0));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_DisableVideoLayer(0));
    EXPECT_EQ(0, DU_DUZ_VO_DisableChn(0, 0));
    EXPECT_EQ(ERR_VO_NOT_PERM, DU_DUZ_VO_Disable(0));
    EXPECT_EQ(0, DU_DUZ_VO_DisableVideoLayer(0));
    EXPECT_EQ(0, DU_DUZ_VO_Disable(0));
    // Disabling what is off again is harmless, as an off call on an
    // output that is not on expects.
    EXPECT_EQ(0, DU_DUZ_VO_DisableChn(0, 0));
    EXPECT_EQ(0, DU_DUZ_VO_DisableVideoLayer(0));
    EXPECT_EQ(0, DU_DUZ_VO_Disable(0));
}

TEST_F(Vo, RefusedDeviceAndLayerSettings)
{
    // Each row pairs a device setting with a layer setting, so one loop checks both.
    struct Cs {
        const char *name;
        VO_PUB_ATTR_REC_S pub;
        VO_LAYER_ATTR_REC_S lay;
        s32 pub_ret, lay_ret;
    };
    // Each bad copy changes one field of a good record: interface type 4 is not supported, sync 7
    // is unknown, and colour 0x1000000 is above 24 bits. A display rate of 0, a width of 8 and
    // pixel format 1 are refused.
    VO_PUB_ATTR_REC_S good = pal(), hdmi = pal(), sync = pal(), colour = pal();
    hdmi.enIntfType = 4;
    sync.enIntfSync = 7;
    colour.u32BgColor = 0x1000000;
    VO_LAYER_ATTR_REC_S lgood = layer(), rate0 = layer(), tiny = layer(), format = layer();
    rate0.u32DispFrmRt = 0;
    tiny.u32ImageWidth = 8;
    format.enPixFormat = 1;
    Cs cases[] = {
        {"good", good, lgood, 0, 0},
        {"not composite", hdmi, rate0, ERR_VO_NOT_SUPPORT, ERR_VO_ILLEGAL_PARAM},
        {"unknown sync", sync, tiny, ERR_VO_ILLEGAL_PARAM, ERR_VO_ILLEGAL_PARAM},
        {"colour beyond RGB", colour, format, ERR_VO_ILLEGAL_PARAM, ERR_VO_ILLEGAL_PARAM},
    };
    for (const Cs &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pub_ret, DU_DUZ_VO_SetPubAttr(0, &c.pub));
        EXPECT_EQ(c.lay_ret, DU_DUZ_VO_SetVideoLayerAttr(0, &c.lay));
    }
    // The refused ones left the good ones in place.
    VO_PUB_ATTR_REC_S pub;
    ASSERT_EQ(0, DU_DUZ_VO_GetPubAttr(0, &pub));
    // The last accepted device record remains after the three refusals.
    EXPECT_EQ(0, memcmp(&good, &pub, sizeof pub));
    VO_LAYER_ATTR_REC_S lay;
    ASSERT_EQ(0, DU_DUZ_VO_GetVideoLayerAttr(0, &lay));
    EXPECT_EQ(576u, lay.u32ImageHeight);
}

// A request the driver keeps refusing is named once for the run; what the
// unit itself answers (an output not set up) is the caller's to tell.
TEST_F(Vo, ALastingRefusalIsNamedOnce)
{
    static VIDEO_FRAME_REC_S frame;
    struct Cs {
        // The request the restarted board refuses, written as the fail_from setting.
        unsigned long refused; // 0: none
        std::function<s32()> ask;
        const char *told;      // null: nothing named
    } cases[] = {
        {VO_ENABLE, [] { return DU_DUZ_VO_Enable(0); }, "vo: VO_ENABLE refused (0xffffffff)\n"},
        {VO_DISABLE_LAYER, [] { return DU_DUZ_VO_DisableVideoLayer(0); },
         "vo: VO_DISABLE_LAYER refused (0xffffffff)\n"},
        {VO_ENABLE_CHN, [] { return DU_DUZ_VO_EnableChn(0, 0); }, "vo: VO_ENABLE_CHN refused (0xffffffff)\n"},
        {VO_GET_CHN_FRAME, [] { return DU_DUZ_VO_GetChnFrame(0, 0, &frame, 0); },
         "vo: VO_GET_CHN_FRAME refused (0xffffffff)\n"},
        {0, [] { return DU_DUZ_VO_Enable(0); }, nullptr},
    };
    for (const Cs &c : cases) {
        SCOPED_TRACE(c.told ? c.told : "an answer");
        // The descriptors are closed, so the board restarted below is reached through newly opened
        // ones.
        DU_DUZ_VO_CloseFd();
        // An empty setting restarts the board with no refusal, so the last row's Enable fails only
        // because the output is not configured.
        testsupport::write_conf(root_, c.refused ? "fail_from = " + std::to_string(c.refused) + " 1\n" : "");
        sim::start(root_);
        const std::string err = testsupport::capture_stderr([&] {
            // Three failing calls, yet a lasting refusal must print only one line starting with
            // "vo: ".
            for (int i = 0; i < 3; i++)
                EXPECT_NE(0, c.ask());
        });
        size_t named = 0;
        // Counts every "vo: " in the captured text, searching on from one past each match.
        for (size_t at = err.find("vo: "); at != std::string::npos; at = err.find("vo: ", at + 1))
            named++;
        EXPECT_EQ(c.told ? 1u : 0u, named) << err;
        if (c.told) {
            // The line must name the request and the driver's return.
            EXPECT_NE(std::string::npos, err.find(c.told)) << err;
        }
    }
}
