// The video processing unit: argument checks from one table, descriptors per
// group and channel, and pictures through a group.
#include "mpi/video/vpss/mpi_vpss.h"
#include "tests/support/arg_rules.h"
#include "tests/mpi/video/refusal_rows.h"
#include "tests/mpi/video/video_pipeline.h"
#include "mpi/video/vpss/vpss_requests.h"

using argrules::Case;

// Descriptors the unit keeps per group; the tests read and reset them directly, so each entry is
// either below 1 (not open) or an open descriptor.
extern s32 g_s32VpssGrpFd[VPSS_MAX_GRP_NUM];
// Indexed as group * VPSS_MAX_CHN_NUM + channel: group 0 channel 2 is entry 2, and group 1 channel
// 0 is entry VPSS_MAX_CHN_NUM.
extern s32 g_s32VpssChnFd[VPSS_MAX_GRP_NUM * VPSS_MAX_CHN_NUM];

namespace {

// Return codes the unit gives for a bad group, a bad channel, a null pointer and an unsupported
// call; the rows below compare results with them as signed values.
constexpr s32 kBadGrp = (s32)0xA0078001, kBadChn = (s32)0xA0078002, kNull = (s32)0xA0078006,
              kNotSupported = (s32)0xA0078008;

class Vpss : public BoardTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so that the base starts the board with tracing on.
        conf_ = "trace = 1\n";
        BoardTest::SetUp();
    }
    void TearDown() override
    {
        // Undoes what start_vi and start_vpss put up, the group before the input. It also runs
        // after tests that never started them, and its results are not checked.
        DU_DUZ_VPSS_StopGrp(0);
        DU_DUZ_VPSS_DestroyGrp(0);
        DU_DUZ_VI_DisableChn(0);
        DU_DUZ_VI_DisableDev(0);
    }
};

} // namespace

TEST_F(Vpss, ArgumentChecks)
{
    // Static, so that the captureless lambdas in the table can take these addresses without
    // capturing anything.
    static VPSS_GRP_ATTR_REC_S grp;
    static VPSS_CHN_ATTR_REC_S chn;
    static VIDEO_FRAME_REC_S frame;
    static VIDEO_REGION_INFO_S region;
    static u32 luma[4];
    const std::string null_msg = "NULL pointer \r\n";
    // Each row pairs one call with the code it must return and the exact message it must print;
    // the null-pointer rows all share one message.
    std::vector<Case> cases = {
        {"create group 128", [] { return DU_DUZ_VPSS_CreateGrp(128, &grp); }, kBadGrp, "VpssGrpid(128) is invalid\r\n"},
        {"start group -1", [] { return DU_DUZ_VPSS_StartGrp(-1); }, kBadGrp, "VpssGrpid(-1) is invalid\r\n"},
        {"channel attr on group 200", [] { return DU_DUZ_VPSS_SetChnAttr(200, 0, &chn); }, kBadGrp,
         "VpssGrpid(200) is invalid\r\n"},
        {"channel 12", [] { return DU_DUZ_VPSS_SetChnAttr(0, 12, &chn); }, kBadChn, "VpssChnID(12) is invalid\r\n"},
        {"enable channel -1", [] { return DU_DUZ_VPSS_EnableChn(0, -1); }, kBadChn, "VpssChnID(-1) is invalid\r\n"},
        {"depth of channel 12", [] { return DU_DUZ_VPSS_SetDepth(0, 12, 3); }, kBadChn, "VpssChnID(12) is invalid\r\n"},
        {"null group attr", [] { return DU_DUZ_VPSS_CreateGrp(0, nullptr); }, kNull, null_msg},
        {"null depth", [] { return DU_DUZ_VPSS_GetDepth(0, 1, nullptr); }, kNull, null_msg},
        {"null frame to get", [] { return DU_DUZ_VPSS_GetChnFrame(0, 1, nullptr, 0); }, kNull, null_msg},
        {"null frame to send", [] { return DU_DUZ_VPSS_SendFrame(0, nullptr, 0); }, kNull, null_msg},
        {"null group frame", [] { return DU_DUZ_VPSS_GetGrpFrame(0, nullptr, 0); }, kNull, null_msg},
        {"null region", [] { return DU_DUZ_VPSS_GetRegionLuma(0, 1, nullptr, luma, 0); }, kNull, null_msg},
        {"null luma output", [] { return DU_DUZ_VPSS_GetRegionLuma(0, 1, &region, nullptr, 0); }, kNull, null_msg},
        {"null module param", [] { return DU_DUZ_VPSS_GetModParam(nullptr); }, kNull, null_msg},
        {"null release", [] { return DU_DUZ_VPSS_ReleaseChnFrame(0, 0, nullptr); }, kNull, null_msg},
        {"output size", [] { return DU_DUZ_VPSS_GetChnOutPutSize(999, 999, nullptr); }, kNotSupported,
         "The chip can not support this operation.\n"},
        {"fisheye", [] { return DU_DUZ_VPSS_SetFisheyeConfig(0, &frame); }, kNotSupported,
         "The chip can not support this operation.\n"},
    };
    argrules::run(cases, argrules::device("/dev/vpss"));
}

TEST_F(Vpss, DescriptorsPerGroupAndChannel)
{
    VPSS_CHN_ATTR_REC_S attr{};
    // Setting attributes on group 0 channel 2 opens that channel's descriptor, even though the
    // group was never created.
    DU_DUZ_VPSS_SetChnAttr(0, 2, &attr);
    EXPECT_GE(g_s32VpssChnFd[2], 1);
    DU_DUZ_VPSS_SetChnAttr(1, 0, &attr);
    EXPECT_GE(g_s32VpssChnFd[1 * VPSS_MAX_CHN_NUM + 0], 1);
    // Each group and channel pair gets its own descriptor: entry 2 and entry VPSS_MAX_CHN_NUM must
    // differ.
    EXPECT_NE(g_s32VpssChnFd[2], g_s32VpssChnFd[VPSS_MAX_CHN_NUM]);
    VPSS_MOD_PARAM_REC_S mod = {7}, back{};
    EXPECT_EQ(0, DU_DUZ_VPSS_SetModParam(&mod)); // through group 0, created or not
    EXPECT_EQ(0, DU_DUZ_VPSS_GetModParam(&back));
    EXPECT_EQ(7u, back.u32Word);
    // The module parameter call above left group 0's descriptor open.
    EXPECT_GE(g_s32VpssGrpFd[0], 1);
}

TEST_F(Vpss, ChannelsScaleAndHandOutPictures)
{
    // The input runs at 1280x720 and 30 fps, and channel 3 scales it to 320x240; the frame checks
    // below depend on these sizes.
    videotest::start_vi(1280, 720, 30);
    videotest::start_vpss(3, 320, 240, 2);
    u32 depth = 0;
    ASSERT_EQ(0, DU_DUZ_VPSS_SetDepth(0, 3, 3));
    ASSERT_EQ(0, DU_DUZ_VPSS_GetDepth(0, 3, &depth));
    EXPECT_EQ(3u, depth);
    VIDEO_FRAME_REC_S f;
    ASSERT_EQ(0, DU_DUZ_VPSS_GetChnFrame(0, 3, &f, 30000));
    EXPECT_EQ(320u, f.u32Width);
    EXPECT_EQ(240u, f.u32Height);
    EXPECT_NE(nullptr, f.pVirAddr[0]);
    // A row may be padded, so the stride is only bounded below by the width.
    EXPECT_GE(f.u32Stride[0], 320u);
    EXPECT_GT(f.u64pts, 0u);
    EXPECT_EQ(0, DU_DUZ_VPSS_ReleaseChnFrame(0, 3, &f));

    // The first region is the whole picture; only its luma is checked, and it must lie strictly
    // between 20 and 235.
    VPSS_RECT_S rects[2] = {{0, 0, 320, 240}, {0, 0, 16, 16}};
    VIDEO_REGION_INFO_S region = {2, rects};
    u32 luma[2] = {};
    ASSERT_EQ(0, DU_DUZ_VPSS_GetRegionLuma(0, 3, &region, luma, 1000));
    EXPECT_GT(luma[0], 20u);
    EXPECT_LT(luma[0], 235u);

    // A picture sent by the caller goes through the group as well.
    VIDEO_FRAME_REC_S grp;
    // The group frame is the input at full size (width 1280), not the scaled channel picture. It
    // is sent back into the group, then released.
    ASSERT_EQ(0, DU_DUZ_VPSS_GetGrpFrame(0, &grp, 0));
    EXPECT_EQ(1280u, grp.u32Width);
    EXPECT_EQ(0, DU_DUZ_VPSS_SendFrame(0, &grp, 0));
    EXPECT_EQ(0, DU_DUZ_VPSS_ReleaseGrpFrame(0, &grp));
}

// Mirror and flip turn the picture round: the scene's bright sky is at the
// top of a plain picture and at the bottom of a flipped one.
TEST_F(Vpss, FlipTurnsThePictureUpsideDown)
{
    videotest::start_vi(640, 480, 30);
    videotest::start_vpss(1, 640, 480, 1); // the helper mirrors and flips
    VPSS_CHN_ATTR_REC_S plain{};
    // Every field is zero except the two frame rates, which are -1; this replaces the mirror and
    // flip that the helper gave channel 2.
    plain.s32SrcFrameRate = plain.s32DstFrameRate = -1;
    videotest::start_vpss(2, 640, 480, 1);
    ASSERT_EQ(0, DU_DUZ_VPSS_SetChnAttr(0, 2, &plain));
    // Luma at (row 10, column 300) and at the point opposite through the centre.
    auto points = [](int chn, u32 *near, u32 *opposite) {
        VIDEO_FRAME_REC_S f;
        ASSERT_EQ(0, DU_DUZ_VPSS_GetChnFrame(0, chn, &f, 30000));
        const u8 *y = static_cast<const u8 *>(f.pVirAddr[0]);
        *near = y[10 * f.u32Stride[0] + 300];
        *opposite = y[(f.u32Height - 11) * f.u32Stride[0] + (f.u32Width - 301)];
        ASSERT_EQ(0, DU_DUZ_VPSS_ReleaseChnFrame(0, chn, &f));
    };
    u32 ft, fb, pt, pb;
    points(1, &ft, &fb);
    points(2, &pt, &pb);
    // Mirror plus flip is a half turn, so each point of the flipped picture equals the opposite
    // point of the plain one.
    EXPECT_EQ(ft, pb);
    EXPECT_EQ(fb, pt);
    // Rules out a uniform picture, in which the two checks above would pass trivially.
    EXPECT_NE(pt, pb);
}

// A request the driver keeps refusing, the descriptor's bind among them, is
// named once for the run; what the unit answers itself names nothing.
TEST_F(Vpss, ALastingRefusalIsNamedOnce)
{
    static VPSS_GRP_ATTR_REC_S grp;
    static VPSS_CHN_ATTR_REC_S chn;
    // Closes every open descriptor and marks it -1, so that the next row opens and binds afresh.
    auto fresh = [] {
        for (s32 &fd : g_s32VpssGrpFd)
            fd = fd >= 1 ? (bd_close(fd), -1) : fd;
        for (s32 &fd : g_s32VpssChnFd)
            fd = fd >= 1 ? (bd_close(fd), -1) : fd;
    };
    // Each row names the request the driver refuses, the call that makes it, and the message
    // expected; the row with request 0 expects nothing printed.
    videotest::run_refusal_rows(root_, "vpss: ", "/dev/vpss", fresh,
                                {
                                    {VPSS_BIND_FD, [] { return DU_DUZ_VPSS_CreateGrp(2, &grp); },
                                     "/dev/vpss: VPSS_BIND_FD refused for 131072 (0xffffffff)\n"},
                                    {VPSS_CREATE_GRP, [] { return DU_DUZ_VPSS_CreateGrp(2, &grp); },
                                     "vpss: grp 2 VPSS_CREATE_GRP refused (0xffffffff)\n"},
                                    {VPSS_GET_CHN_ATTR, [] { return DU_DUZ_VPSS_GetChnAttr(2, 1, &chn); },
                                     "vpss: grp 2 chn 1 VPSS_GET_CHN_ATTR refused (0xffffffff)\n"},
                                    {0, [] { return DU_DUZ_VPSS_GetChnAttr(2, 1, &chn); }, ""},
                                });
}
