// The video pipeline set-up on the simulated board: stage order up and down,
// every mode of the configuration tables and its key pictures, the input
// windows, the encoder records, the teardown after partial starts, and the
// bit-rate table.
#include "recorder/dv_isp.h"
#include "recorder/dv_pipeline.h"
#include "tests/mpi/video/stream_syntax.h"
#include "tests/mpi/video/video_pipeline.h"
#include "tests/recorder/pipeline_support.h"
#include "tests/support/board_fixture.h"

#include "board/sim/devices/mipi.h"
#include "board/sim/sim.h"
#include "isp/mpi_isp.h"
#include "mpi/video/sys/mpi_sys.h"
#include "mpi/video/vi/mpi_vi.h"
#include "mpi/video/vpss/mpi_vpss.h"

#include <cstring>

using pipelinetest::in_order;
using pipelinetest::line_of;

namespace {

// Fixture for the pipeline tests: each test begins with the system layer initialised, only the
// platform bit set in u32RecModeFlag, and the 1080p60 H.265 record mode configured; whatever a
// test leaves running is stopped afterwards.
class DvPipeline : public BoardTest {
protected:
    // BoardTest::SetUp comes first so the simulated board exists before the system init. The flag
    // is set to DV_STATE_MPP by hand because the input stage refuses to run without it ("mpp is
    // not init").
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(0, DU_DUZ_SYS_Init());
        u32RecModeFlag = DV_STATE_MPP;
        record_mode(PIC_HD1080, 60, PIC_HD1080, 60, PT_H265);
    }
    // The stage stops print to the console, so their output is captured. Resetting the flag to 0
    // leaves the next test to start from nothing.
    void TearDown() override
    {
        testsupport::capture_stdout([] { teardown(); });
        DU_DUZ_SYS_Exit();
        u32RecModeFlag = 0;
    }

    // The record modes' configuration: processing channels 1 (recording)
    // and 3 (motion detection), the recording encoder set.
    static void record_mode(u8 vi_code, u8 vi_fps, u8 venc_code, u8 fps, u32 type, u8 quality = 1, u8 rc = 0)
    {
        // The defaults are loaded first, so each call starts from the same configuration before
        // the fields below are overridden. Repeated calls in a loop then do not build on one
        // another.
        KX_DV_Set1080DefaultDvCfg();
        KX_DV_CONFIG_S &c = gsDvConfig;
        c.sVi.sParam[0].u8Resolution = vi_code;
        c.sVi.sParam[0].u8FrameRate = vi_fps;
        // The second field is 1 only for channels 1 and 3, the two channels a start enables;
        // channel 0 is never enabled (see StopDisablesEveryProcessingChannelTheStartEnabled).
        c.sVpss.sParam[0] = {0, 0, vi_code, 0, 0};
        c.sVpss.sParam[1] = {1, 1, vi_code, 0, 0};
        c.sVpss.sParam[2] = {2, 0, vi_code, 0, 0};
        // Channel 3 is the QVGA one; the start log reports it as "stSize.u32Width = 320".
        c.sVpss.sParam[3] = {3, 1, PIC_QVGA, 0, 0};
        // Encoder set 1 is the recording set. Setting the I/P interval to the frame rate gives one
        // group of pictures per second: at 60 fps, an IDR picture every 60 pictures and a u32Gop
        // of 60.
        KX_DV_VENC_PARAM_S &m = c.sVenc.sParam[1];
        m.enType = type;
        m.bEnable = 1;
        m.u8Resolution = venc_code;
        m.u8FrameRate = fps;
        m.u8IPInterval = fps;
        m.u8ImageQuality = quality;
        m.u8RcMode = rc;
    }

    // Each stage runs only if the one before it returned 0, and the first nonzero result is
    // returned. The order matters because every stage checks its predecessor's bit in
    // u32RecModeFlag.
    static s32 start()
    {
        s32 ret = KX_DV_Vi_Run();
        if (ret == 0)
            ret = KX_DV_Vpss_Run();
        if (ret == 0)
            ret = KX_DV_Venc_Run();
        return ret;
    }

    // Stops run in the reverse of start: encoder channels 0 to 2, processing group 0, input
    // channel 0, then the ISP. Stopping an encoder channel or group that was never made returns 0,
    // so teardown can follow a start that failed partway.
    static void teardown()
    {
        for (u32 c = 0; c < 3; c++)
            KX_DV_Venc_Chn_Stop(c);
        KX_DV_Vpss_Grp_Stop(0);
        KX_DV_Vi_Chn_Stop(0);
        KX_DV_ISP_Stop();
    }
};

// The camera's recording modes: the input and the recording stream.
struct Mode {
    const char *name;
    u8 vi_code, vi_fps, venc_code, fps;
    // Expected bit rates at quality 1, per codec.
    u32 kbps_h264, kbps_h265; // quality 1
};

// The 50, 25 and 100 fps rows are five sixths of the 60, 30 and 120 rows, using integer division:
// 38912 * 5 / 6 = 194560 / 6 = 32426. Those rows keep the faster input rate, and the encoder
// lowers it to the destination rate.
const Mode kModes[] = {
    {"1080p60", PIC_HD1080, 60, PIC_HD1080, 60, 38912, 32768},
    {"1080p30", PIC_HD1080, 30, PIC_HD1080, 30, 24576, 17408},
    {"1080p50", PIC_HD1080, 60, PIC_HD1080, 50, 38912 * 5 / 6, 32768 * 5 / 6},
    {"1080p25", PIC_HD1080, 30, PIC_HD1080, 25, 24576 * 5 / 6, 17408 * 5 / 6},
    {"720p120", PIC_HD720, 120, PIC_HD720, 120, 30720, 32768},
    {"720p60 of 120", PIC_HD720, 120, PIC_HD720, 60, 24576, 17408},
    {"720p30 of 120", PIC_HD720, 120, PIC_HD720, 30, 13312, 10240},
    {"720p100", PIC_HD720, 120, PIC_HD720, 100, 30720 * 5 / 6, 32768 * 5 / 6},
    {"720p50", PIC_HD720, 120, PIC_HD720, 50, 24576 * 5 / 6, 17408 * 5 / 6},
    {"720p25 of 30", PIC_HD720, 30, PIC_HD720, 25, 13312 * 5 / 6, 10240 * 5 / 6},
    {"848x480 at 120", PIC_HD720, 120, PIC_WVGA, 120, 24576, 17408},
};

} // namespace

TEST_F(DvPipeline, StagesComeUpInOrderAndGoDownInReverse)
{
    // ASSERT_EQ inside the lambda only leaves the lambda, so a failed start still lets the rest of
    // the test run.
    std::string out = testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
    EXPECT_EQ(DV_STATE_MPP | DV_STATE_ISP | DV_STATE_VI | DV_STATE_VPSS, u32RecModeFlag);
    // in_order returns where its last event matched. Passing `at` on makes each later sequence
    // match only after the previous one, so the sensor is programmed before the record pipeline
    // comes up.
    long at = in_order({"mipi dev attr mode 1 1920x1080 wdr 0", "sensor i2c"}); // the ISP's init programs the sensor
    at = in_order(pipelinetest::record_pipeline_up(PT_H265), at);
    EXPECT_NE(std::string::npos, out.find("KX_DV_Vi_Run\n"));
    EXPECT_NE(std::string::npos, out.find("enable vi(0,0) ok\nend vi first config at: (0,0) ok\n"));
    EXPECT_NE(std::string::npos, out.find("stSize.u32Width = 320 ePicSize = 6\n"));
    EXPECT_NE(std::string::npos, out.find("KX_DV_Vpss_Run success\n"));
    EXPECT_NE(std::string::npos, out.find("dst = 60 ,src=60\n"));
    EXPECT_NE(std::string::npos, out.find("KX_DV_Venc_Run success\n"));
    // The start creates no photo channel (encoder 0) and does not enable processing channel 0.
    EXPECT_TRUE(testsupport::events("venc chn 0 create").empty()); // the photo set is off
    EXPECT_TRUE(testsupport::events("vpss grp 0 chn 0 enable").empty());

    // After the explicit teardown only the platform bit is left, and the ISP refuses a query.
    teardown();
    in_order(pipelinetest::record_pipeline_down(), at);
    EXPECT_EQ(DV_STATE_MPP, u32RecModeFlag);
    ISP_FRAME_FORMAT_S pub;
    EXPECT_NE(0, DU_DUZ_ISP_GetPubAttr(0, &pub)); // the ISP is exited

    // Everything is gone: the same pipeline comes up again.
    ASSERT_EQ(0, start());
    // Two creates: one from the first start and one from this restart. This shows teardown
    // released what a new start needs.
    EXPECT_EQ(2u, testsupport::events("venc chn 1 create").size());
}

// Covers 11 modes times 4 codec and rate-control pairs, 44 starts in all. Each is torn down before
// the next, because a running pipeline would refuse a second start.
TEST_F(DvPipeline, EveryModeStartsWithTheTablesBitRateAndGroupOfPictures)
{
    // rc 0 selects CBR with both QP limits 0. rc 1 selects VBR, whose QP limits differ between
    // H.264 (50/20) and H.265 (40/10).
    struct Codec {
        u32 type;
        u8 rc;
        u32 mode, max_qp, min_qp;
    } codecs[] = {
        {PT_H264, 0, VENC_RC_MODE_H264CBR, 0, 0},
        {PT_H265, 0, VENC_RC_MODE_H265CBR, 0, 0},
        {PT_H264, 1, VENC_RC_MODE_H264VBR, 50, 20},
        {PT_H265, 1, VENC_RC_MODE_H265VBR, 40, 10},
    };
    for (const Mode &m : kModes)
        for (const Codec &c : codecs) {
            SCOPED_TRACE(std::string(m.name) + (c.type == PT_H264 ? " h264" : " h265") + (c.rc ? " vbr" : " cbr"));
            record_mode(m.vi_code, m.vi_fps, m.venc_code, m.fps, c.type, 1, c.rc);
            testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
            ASSERT_EQ(3, u8vencworkstatus[1]);
            VENC_CHN_ATTR_REC_S a;
            ASSERT_EQ(0, DU_DUZ_VENC_GetChnAttr(1, &a));
            SIZE_S size;
            ASSERT_EQ(0, KX_DV_SYS_GetPicSize(1, m.venc_code, &size, 0));
            EXPECT_EQ(c.type, a.enType);
            EXPECT_EQ(size.u32Width, a.stVideo.u32PicWidth);
            EXPECT_EQ(size.u32Height, a.stVideo.u32PicHeight);
            // The stream buffer is twice the picture area, for example 1920 * 1080 * 2 = 4147200
            // bytes at 1080p.
            EXPECT_EQ(size.u32Width * size.u32Height * 2, a.stVideo.u32BufSize);
            EXPECT_EQ(c.type == PT_H264 ? 2u : 0u, a.stVideo.u32Profile);
            EXPECT_EQ(1u, a.stVideo.bByFrame);
            EXPECT_EQ(1u, a.stVideo.u32RefNum);
            EXPECT_EQ(c.mode, a.stRcAttr.enRcMode);
            EXPECT_EQ(m.fps, a.stRcAttr.u32Gop);
            // The source rate is the input rate and the destination rate is the encoded rate. For
            // 1080p50 these are 60 and 50, so the encoder drops one picture in six.
            EXPECT_EQ(m.vi_fps, a.stRcAttr.u32SrcFrmRate);
            EXPECT_EQ(m.fps, a.stRcAttr.u32DstFrmRate);
            EXPECT_EQ(c.type == PT_H264 ? m.kbps_h264 : m.kbps_h265, a.stRcAttr.u32BitRate);
            EXPECT_EQ(c.max_qp, a.stRcAttr.u32FluctuateLevelOrMaxQp);
            EXPECT_EQ(c.min_qp, a.stRcAttr.u32MinQp);

            VENC_RC_PARAM_REC_S rc;
            ASSERT_EQ(0, DU_DUZ_VENC_GetRcParam(1, &rc));
            // Only H.264 with an input of 100 fps or more (the 120 fps input modes) gets the other
            // values in words 28 and 30.
            bool fast = c.type == PT_H264 && m.vi_fps >= 100;
            EXPECT_EQ(fast ? 20u : 10u, rc.au32Word[28]);
            EXPECT_EQ(fast ? 2u : 1u, rc.au32Word[30]);
            EXPECT_EQ(51u, rc.au32Word[27]);
            VENC_FRAME_LOST_REC_S fl;
            ASSERT_EQ(0, DU_DUZ_VENC_GetFrameLostStrategy(1, &fl));
            EXPECT_EQ(1u, fl.bFrmLostOpen); // quality 1
            if (c.type == PT_H264) {
                VENC_H264_DBLK_REC_S d;
                ASSERT_EQ(0, DU_DUZ_VENC_GetH264Dblk(1, &d));
                EXPECT_EQ(5, d.slice_alpha_c0_offset_div2);
            } else {
                VENC_H265_DBLK_REC_S d;
                ASSERT_EQ(0, DU_DUZ_VENC_GetH265Dblk(1, &d));
                EXPECT_EQ(5, d.slice_tc_offset_div2);
            }
            // Teardown must bring the flag back to the platform bit alone; otherwise the next
            // iteration's start would meet stages that are still marked running.
            teardown();
            ASSERT_EQ(DV_STATE_MPP, u32RecModeFlag);
        }
}

// Each mode's recording stream, live or replayed, has its IDR pictures
// every group of pictures from the first picture on, as FFmpeg's header
// trace reads the NAL unit types.
TEST_F(DvPipeline, EveryModeHasAnIdrPictureEveryGroup)
{
    for (const Mode &m : kModes)
        for (u32 type : {PT_H264, PT_H265}) {
            SCOPED_TRACE(std::string(m.name) + (type == PT_H264 ? " h264" : " h265"));
            record_mode(m.vi_code, m.vi_fps, m.venc_code, m.fps, type);
            testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
            // Receiving pictures starts only after the whole pipeline is up.
            ASSERT_EQ(0, DU_DUZ_VENC_StartRecvPic(1));
            // A group and the first picture of the next (the longer files of
            // the recording test show the groups repeat); a replayed mode's
            // first picture waits for its group to be prepared, which on a
            // loaded host takes past a minute.
            std::vector<videotest::Pack> packs = videotest::collect(1, m.fps + 1, 180000);
            // Receiving stops and the pipeline is torn down before the count is asserted, so a
            // short collection does not leave the channel running into the next mode.
            DU_DUZ_VENC_StopRecvPic(1);
            teardown();
            ASSERT_EQ(m.fps + 1u, packs.size());
            std::vector<std::vector<uint8_t>> aus;
            for (const videotest::Pack &p : packs)
                aus.push_back(p.bytes);
            const AVCodecID codec = type == PT_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
            // With fps + 1 packets, an IDR picture must fall at packet 0 and at packet fps. At 30
            // fps that is packets 0 and 30 of 31.
            EXPECT_TRUE(syntaxtest::every(syntaxtest::idr_pictures(codec, syntaxtest::trace(codec, aus)), m.fps));
        }
}

TEST_F(DvPipeline, TheRecordingChannelDeliversStreams)
{
    for (u32 type : {PT_H264, PT_H265}) {
        SCOPED_TRACE(type);
        record_mode(PIC_HD720, 30, PIC_HD720, 30, type);
        testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
        ASSERT_EQ(0, DU_DUZ_VENC_StartRecvPic(1));
        VENC_PACK_REC_S pack;
        // The stream is zero-initialised and points at a single pack, so the call can fill in at
        // most one.
        VENC_STREAM_REC_S stream{};
        stream.pstPack = &pack;
        stream.u32PackNum = 1;
        ASSERT_EQ(0, DU_DUZ_VENC_GetStream(1, &stream, 60000)) << "waited 60 s for the first stream";
        // The pack must reach past the byte read below, the first NAL unit's header after a
        // four-byte start code.
        EXPECT_GT(pack.u32Len, pack.u32DataOffset + 5);
        const u8 *nal = pack.pu8Data + pack.u32DataOffset;
        EXPECT_EQ(type == PT_H264 ? 0x67 : 0x40, nal[4]); // a key picture first
        // The stream is released before receiving stops and the pipeline is torn down, in that
        // order.
        EXPECT_EQ(0, DU_DUZ_VENC_ReleaseStream(1, &stream));
        DU_DUZ_VENC_StopRecvPic(1);
        teardown();
    }
}

TEST_F(DvPipeline, InputWindowsPerSizeAndRate)
{
    // dx/dy/dw/dh are the device capture window; cx/cy/w/h are the channel's crop inside it, which
    // the channel also outputs unscaled.
    struct Case {
        const char *name;
        u8 code, fps;
        s32 dx, dy;
        u32 dw, dh;
        s32 cx, cy;
        u32 w, h;
    } cases[] = {
        {"1080p", PIC_HD1080, 60, 0, 0, 1920, 1096, 0, 0, 1920, 1080},
        {"720p at 30: whole field, centre cut", PIC_HD720, 30, 0, 0, 1920, 1096, 320, 180, 1280, 720},
        {"720p at 25", PIC_HD720, 25, 0, 0, 1920, 1096, 320, 180, 1280, 720},
        {"720p at 60: the device window", PIC_HD720, 60, 320, 0, 1280, 736, 0, 0, 1280, 720},
        {"vga", PIC_VGA, 30, 0, 20, 640, 480, 0, 0, 640, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record_mode(c.code, c.fps, c.code, c.fps, PT_H264);
        // Only the input stage runs; the window records exist once it is up.
        testsupport::capture_stdout([] { ASSERT_EQ(0, KX_DV_Vi_Run()); });
        VI_DEV_ATTR_REC_S dev;
        VI_CHN_ATTR_REC_S chn;
        ASSERT_EQ(0, DU_DUZ_VI_GetDevAttr(0, &dev));
        ASSERT_EQ(0, DU_DUZ_VI_GetChnAttr(0, &chn));
        // These device fields are the same for every case checked, whatever the size or rate.
        EXPECT_EQ(6u, dev.enIntfMode);
        EXPECT_EQ(0xFFF00000u, dev.au32CompMask[0]);
        EXPECT_EQ(1280u, dev.au32SynCfg[7]);
        EXPECT_EQ(720u, dev.au32SynCfg[10]);
        EXPECT_EQ(c.dx, dev.s32X);
        EXPECT_EQ(c.dy, dev.s32Y);
        EXPECT_EQ(c.dw, dev.u32Width);
        EXPECT_EQ(c.dh, dev.u32Height);
        EXPECT_EQ(c.cx, chn.s32X);
        EXPECT_EQ(c.cy, chn.s32Y);
        EXPECT_EQ(c.w, chn.u32Width);
        EXPECT_EQ(c.h, chn.u32Height);
        EXPECT_EQ(c.w, chn.u32DestWidth);
        EXPECT_EQ(c.h, chn.u32DestHeight);
        EXPECT_EQ(PIXEL_FORMAT_YUV_SEMIPLANAR_420, chn.enPixFormat);
        // The channel keeps the source frame rate at -1 in every case.
        EXPECT_EQ(-1, chn.s32SrcFrameRate);
        teardown();
    }
}

TEST_F(DvPipeline, RotationTurnsTheInputAndStopsMirroring)
{
    struct Case {
        const char *name;
        u32 rotate;
        u8 bRotate;
        u32 mirror, w, h;
    } cases[] = {
        {"none: mirrored and flipped", 0, 0, 1, 1920, 1080},
        {"90 degrees: portrait", 1, 1, 0, 1080, 1920},
        {"180 degrees", 2, 1, 0, 1920, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record_mode(PIC_HD1080, 30, PIC_HD1080, 30, PT_H264);
        // Rotation is set after record_mode, on the input and on every processing entry, so the
        // start sees it.
        gsDvConfig.sVi.sParam[0].enRotate = c.rotate;
        for (KX_DV_VPSS_PARAM_S &p : gsDvConfig.sVpss.sParam)
            p.bRotate = c.bRotate;
        testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
        // The value 9 is none of the expected results, so a getter that writes nothing fails the
        // check.
        u32 rot = 9;
        ASSERT_EQ(0, DU_DUZ_VI_GetRotate(0, &rot));
        EXPECT_EQ(c.rotate, rot);
        VPSS_CHN_ATTR_REC_S attr;
        VPSS_CHN_MODE_REC_S mode;
        ASSERT_EQ(0, DU_DUZ_VPSS_GetChnAttr(0, 1, &attr));
        ASSERT_EQ(0, DU_DUZ_VPSS_GetChnMode(0, 1, &mode));
        // Mirror and flip are both on only without rotation; any rotation turns both off.
        EXPECT_EQ(c.mirror, attr.bMirror);
        EXPECT_EQ(c.mirror, attr.bFlip);
        // A 90-degree turn swaps width and height, giving 1080x1920; 180 degrees keeps 1920x1080.
        EXPECT_EQ(c.w, mode.u32Width);
        EXPECT_EQ(c.h, mode.u32Height);
        // Recording channel 1 is set to compress mode 1, while channel 3 stays at 0.
        EXPECT_EQ(1u, mode.enCompressMode);
        ASSERT_EQ(0, DU_DUZ_VPSS_GetChnMode(0, 3, &mode));
        EXPECT_EQ(0u, mode.enCompressMode);
        VENC_CHN_ATTR_REC_S a;
        ASSERT_EQ(0, DU_DUZ_VENC_GetChnAttr(1, &a));
        // The encoder's picture width follows the rotated channel, so it is 1080 when portrait.
        EXPECT_EQ(c.w, a.stVideo.u32PicWidth);
        teardown();
    }
}

TEST_F(DvPipeline, TheReceiverRecord)
{
    // Only the receiver record is set; no stage starts. The WDR mode passes straight through to
    // the device record.
    for (u8 wdr : {0, 1}) {
        SCOPED_TRACE(wdr);
        gsDvConfig.sVi.sParam[0].u8WdrMode = wdr;
        ASSERT_EQ(0, KX_DV_MipiAttr_Set());
        COMBO_DEV_ATTR_S a;
        ASSERT_TRUE(sim::mipi_dev_attr(&a));
        EXPECT_EQ(1u, a.input_mode);
        EXPECT_EQ(1920u, a.img_width);
        EXPECT_EQ(1080u, a.img_height);
        EXPECT_EQ(wdr, a.wdr_mode);
        EXPECT_EQ(2u, a.raw_data_type);
        // Four lanes in the order 0, 2, 1, 3, with the rest unused at -1.
        const s16 lanes[8] = {0, 2, 1, 3, -1, -1, -1, -1};
        EXPECT_EQ(0, memcmp(lanes, a.lane_id, sizeof lanes));
        // Three of the sync-code entries are sampled. Each holds two consecutive pairs, with the
        // higher pair first.
        EXPECT_EQ((std::vector<u16>{0x002, 0x003, 0x000, 0x001}),
                  std::vector<u16>(a.sync_code[0][0], a.sync_code[0][0] + 4));
        EXPECT_EQ((std::vector<u16>{0x216, 0x217, 0x214, 0x215}),
                  std::vector<u16>(a.sync_code[3][1], a.sync_code[3][1] + 4));
        EXPECT_EQ((std::vector<u16>{0x31A, 0x31B, 0x318, 0x319}),
                  std::vector<u16>(a.sync_code[7][3], a.sync_code[7][3] + 4));
    }
}

TEST_F(DvPipeline, StagesRefuseToStartOutOfOrder)
{
    struct Case {
        const char *name;
        u32 state;
        s32 (*call)(void);
        const char *message;
    } cases[] = {
        {"input before the platform", 0, KX_DV_Vi_Run, "mpp is not init \n"},
        {"processing before the input", DV_STATE_MPP, KX_DV_Vpss_Run, "KX_DV_Vpss_Run\nvi is not run \n"},
        {"encoder channel before processing", DV_STATE_MPP | DV_STATE_VI,
         [] { return KX_DV_Venc_Chn_Start(1, VENC_CHN_ATTR_REC_S{}); }, "vpss is not run \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The state flag is forced to just the bits the case has, so the stage under test finds
        // its predecessor missing.
        u32RecModeFlag = c.state;
        size_t events = testsupport::events().size();
        s32 ret = 0;
        std::string out = testsupport::capture_stdout([&] { ret = c.call(); });
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(c.message, out);
        // The refusal comes before any device call, so the simulator records no new event.
        EXPECT_EQ(events, testsupport::events().size()); // no device touched
    }
}

TEST_F(DvPipeline, AFailingIspInitStopsTheInputStage)
{
    // The input stage fails inside the ISP init: the flag keeps only the platform bit, and no
    // input device is touched.
    sim::sensor_set_present(false); // the sensor answers no write: the ISP's init fails
    std::string out = testsupport::capture_stdout([] { EXPECT_EQ(-1, KX_DV_Vi_Run()); });
    EXPECT_NE(std::string::npos, out.find("set dev wdr failed with error code 0xa01c8040!\n"));
    EXPECT_EQ(DV_STATE_MPP, u32RecModeFlag);
    EXPECT_TRUE(testsupport::events("vi dev").empty());
}

// A receiver that takes no record stops the input stage before the ISP, and
// the console names the request it refused beside the firmware's own line.
TEST_F(DvPipeline, ARefusedReceiverRecordStopsTheInputStageAndIsNamed)
{
    // The board is rebuilt with a configuration that refuses MIPI_SET_DEV_ATTR once. conf_ is set
    // between TearDown and SetUp so the new board takes it up.
    TearDown();
    conf_ = "fail_once = " + std::to_string(MIPI_SET_DEV_ATTR) + " 1\n";
    SetUp();
    std::string err;
    const std::string out = testsupport::capture_stdout([&] {
        // stderr is captured inside stdout's capture so the two outputs stay apart: the recorder's
        // line goes to one and the board's refusal to the other.
        err = testsupport::capture_stderr([] { EXPECT_EQ(-1, KX_DV_Vi_Run()); });
    });
    EXPECT_NE(std::string::npos, out.find("set mipi attr failed\n")) << out;
    EXPECT_NE(std::string::npos, err.find("MIPI_SET_DEV_ATTR refused on /dev/du_mipi: ")) << err;
    EXPECT_EQ(DV_STATE_MPP, u32RecModeFlag);
    EXPECT_TRUE(testsupport::events("vi dev").empty());
}

TEST_F(DvPipeline, StopDisablesEveryProcessingChannelTheStartEnabled)
{
    testsupport::capture_stdout([] {
        ASSERT_EQ(0, KX_DV_Vi_Run());
        ASSERT_EQ(0, KX_DV_Vpss_Run());
    });
    // The stop disables exactly the two channels the start enabled, clears the group's work status
    // and removes the processing bit.
    ASSERT_EQ(0, KX_DV_Vpss_Grp_Stop(0));
    EXPECT_EQ(1u, testsupport::events("vpss grp 0 chn 1 disable").size());
    EXPECT_EQ(1u, testsupport::events("vpss grp 0 chn 3 disable").size());
    EXPECT_TRUE(testsupport::events("vpss grp 0 chn 0 disable").empty()); // never enabled
    EXPECT_EQ(0, u8vpssworkstatus[0]);
    EXPECT_EQ(0u, u32RecModeFlag & DV_STATE_VPSS);
    // The other entries have nothing to do.
    for (u32 k = 1; k < 4; k++)
        EXPECT_EQ(0, KX_DV_Vpss_Grp_Stop(k));
    // A restart enables channel 3 again, so the count of enables becomes 2, one per start.
    testsupport::capture_stdout([] { EXPECT_EQ(0, KX_DV_Vpss_Run()); });
    EXPECT_EQ(2u, testsupport::events("vpss grp 0 chn 3 enable").size());
}

TEST_F(DvPipeline, StopAfterAProcessingStartThatFailedBeforeTheBind)
{
    // A size code the processing device refuses makes channel 3's mode fail. This happens after
    // channel 1 is enabled and before the input is bound.
    gsDvConfig.sVpss.sParam[3].u8Resolution = 3; // a refused size code: the channel's mode is refused
    testsupport::capture_stdout([] { ASSERT_EQ(0, KX_DV_Vi_Run()); });
    std::string out = testsupport::capture_stdout([] { EXPECT_EQ(-1, KX_DV_Vpss_Run()); });
    EXPECT_NE(std::string::npos, out.find("DU_DUZ_VPSS_SetChnMode failed with 0xa0078003\n"));
    // Work status 1 marks a group that was created but never finished; the stop uses it to skip
    // the unbind.
    EXPECT_EQ(1, u8vpssworkstatus[0]);
    ASSERT_EQ(0, KX_DV_Vpss_Grp_Stop(0));
    EXPECT_TRUE(testsupport::events("unbind 16/0/0").empty());
    EXPECT_EQ(1u, testsupport::events("vpss grp 0 chn 1 disable").size());
    EXPECT_EQ(1u, testsupport::events("vpss grp 0 destroy").size());
    // A second stop has nothing left to do.
    EXPECT_EQ(0, KX_DV_Vpss_Grp_Stop(0));
    EXPECT_EQ(1u, testsupport::events("vpss grp 0 destroy").size());
}

TEST_F(DvPipeline, AFailedEncoderStageStopsTheChannelsItMade)
{
    // The photo channel comes up; the recording set has no group of
    // pictures, so its channel is refused, and with it the stage.
    gsDvConfig.sVenc.sParam[0].bEnable = 1;
    // The photo channel is enabled and the recording set has an I/P interval of 0, so channel 1's
    // create is refused after channel 0 already exists.
    gsDvConfig.sVenc.sParam[1].u8IPInterval = 0;
    std::string out = testsupport::capture_stdout([] {
        ASSERT_EQ(0, KX_DV_Vi_Run());
        ASSERT_EQ(0, KX_DV_Vpss_Run());
        EXPECT_EQ(-1, KX_DV_Venc_Run());
    });
    EXPECT_NE(std::string::npos, out.find("DU_DUZ_VENC_CreateChn [1] faild with 0xa0088003!\n"));
    EXPECT_EQ(std::string::npos, out.find("KX_DV_Venc_Run success"));
    EXPECT_EQ(1u, testsupport::events("venc chn 0 create type 26 1920x1080").size());
    // line_of, chained on its last match, checks the order: channel 0 is bound, then unbound, and
    // only then destroyed.
    long bound = line_of("sys bind 7/0/0 -> 8/0/0");
    long unbound = line_of("sys unbind 7/0/0 -> 8/0/0", bound);
    line_of("venc chn 0 destroy", unbound);
    // Every encoder status is back to 0 after the failed stage.
    for (u8 s : u8vencworkstatus)
        EXPECT_EQ(0, s);
}

TEST_F(DvPipeline, ChannelStartAndStopFollowTheirStatus)
{
    testsupport::capture_stdout([] { ASSERT_EQ(0, start()); });
    VENC_CHN_ATTR_REC_S any{};
    // Bound already: nothing more to do.
    EXPECT_EQ(0, KX_DV_Venc_Chn_Start(1, any));
    EXPECT_EQ(1u, testsupport::events("venc chn 1 create").size());
    EXPECT_EQ(0, KX_DV_Venc_Chn_Stop(1));
    // The second stop finds nothing left, so there is only one destroy.
    EXPECT_EQ(0, KX_DV_Venc_Chn_Stop(1));
    EXPECT_EQ(1u, testsupport::events("venc chn 1 destroy").size());
    EXPECT_EQ(0, KX_DV_Venc_Chn_Stop(2)); // never made
}

// KX_DV_Get_BitRate takes quality, codec, size code and frame rate. 50, 25 and 100 fps give five
// sixths of the 60, 30 and 120 entries, for example 32768 * 5 / 6 = 27306 and 256 * 5 / 6 = 213.
// Codecs, sizes and rates outside the table give 24576.
TEST(DvBitRate, Table)
{
    struct Case {
        const char *name;
        u8 quality;
        u32 type;
        u8 size, fps;
        u32 kbps;
    } cases[] = {
        {"h264 1080p60 q3", 3, PT_H264, 17, 60, 32768},
        {"h264 1080p50 q3: five sixths", 3, PT_H264, 17, 50, 27306},
        {"h264 1080p60 q9: last column", 9, PT_H264, 17, 60, 32768},
        {"h264 1080p60 q0 at the ceiling", 0, PT_H264, 17, 60, 40960},
        {"h265 wvga 30 q7", 7, PT_H265, 12, 30, 256},
        {"h265 wvga 25 q7", 7, PT_H265, 12, 25, 213},
        {"h265 vga counts as other", 0, PT_H265, 7, 60, 12288},
        {"h264 720p120 q4", 4, PT_H264, 16, 120, 24576},
        {"h265 720p100 q0", 0, PT_H265, 16, 100, 32426},
        {"h264 1080p at 120: not in the table", 1, PT_H264, 17, 120, 24576},
        {"h264 1080p at 100", 1, PT_H264, 17, 100, 20480},
        {"jpeg is not in the table", 1, PT_JPEG, 17, 30, 24576},
        {"another frame rate", 1, PT_H264, 17, 24, 24576},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1080p at 100 is the five-sixths rule applied to that fallback: 24576 * 5 / 6 = 20480.
        EXPECT_EQ(c.kbps, KX_DV_Get_BitRate(c.quality, c.type, c.size, c.fps));
    }
}
