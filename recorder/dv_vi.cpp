// The input stage: the sensor's MIPI receiver, the ISP start, video input
// device 0 and its channel 0 cut to the configured picture.
#include "recorder/dv_pipeline.h"

#include "board/board.h"
#include "board/mipi_requests.h"
#include "isp/mpi_isp.h"
#include "mpi/video/vi/mpi_vi.h"
#include "recorder/dv_isp.h"
#include "sceneauto/sceneauto_comm.h"

#include <cstdio>
#include <fcntl.h>

// Stage bits of the running pipeline: KX_DV_Vi_Run needs DV_STATE_MPP, then sets DV_STATE_ISP and
// DV_STATE_VI, and KX_DV_Vi_Chn_Stop clears DV_STATE_VI.
u32 u32RecModeFlag = 0;
// Copied from the configuration at each KX_DV_Vi_Run, so the settings of the running start stay
// fixed even if the configuration changes later.
KX_DV_VI_S dvViParam;
KX_DV_VI_S *Setup_DV_Vi = &gsDvConfig.sVi;
// Input progress per device: 0 nothing enabled, 1 device enabled, 2 channel enabled too. A failed
// start or stop leaves the value where it stopped, so the next call resumes from there.
u8 u8viworkstatus[1];

namespace {

// Sync codes of lane L and virtual channel v: B+2, B+3, B, B+1 with
// B = H(v) + P(L).
constexpr COMBO_DEV_ATTR_S make_combo_attr()
{
    constexpr u16 H[MIPI_VC_NUM] = {0x000, 0x200, 0x100, 0x300};
    constexpr u16 P[MIPI_LANE_NUM] = {0x00, 0x10, 0x04, 0x14, 0x08, 0x08, 0x18, 0x18};
    // The sync codes are left empty here and filled in by the loop below.
    COMBO_DEV_ATTR_S a{1, 1920, 1080, 0, 0, 2, 1, 1, {0, 2, 1, 3, -1, -1, -1, -1}, {}};
    for (u32 l = 0; l < MIPI_LANE_NUM; l++)
        for (u32 v = 0; v < MIPI_VC_NUM; v++) {
            // Lane 1, virtual channel 1: b = 0x200 + 0x10 = 0x210, so the codes are 0x212, 0x213,
            // 0x210, 0x211.
            u16 b = H[v] + P[l];
            a.sync_code[l][v][0] = b + 2;
            a.sync_code[l][v][1] = b + 3;
            a.sync_code[l][v][2] = b;
            a.sync_code[l][v][3] = b + 1;
        }
    return a;
}

// Built once before main; KX_DV_MipiAttr_Set patches only wdr_mode before each ioctl.
COMBO_DEV_ATTR_S VicomboDevAttr = make_combo_attr();

const VI_DEV_ATTR_REC_S stViDevAttr = {
    6, 0, {0xFFF00000, 0}, 1, {-1, -1, -1, -1}, 2,
    {1, 1, 0, 0, 1, 0, 0, 1280, 0, 0, 720, 0, 0, 0, 0},
    1, 1, 0, 0, 20, 1920, 1080,
};

const VI_CHN_ATTR_REC_S stViChnAttr = {0, 0, 1920, 1080, 1920, 1080, 2, PIXEL_FORMAT_YUV_SEMIPLANAR_420,
                                       0, 0, 0, -1, -1};

// The device window and the channel's cut of it per input size.
void apply_size(const KX_DV_VI_PARAM_S &p, VI_DEV_ATTR_REC_S &dev, VI_CHN_ATTR_REC_S &chn)
{
    // The destination size equals the cut size, so the channel crops but does not scale.
    auto set = [&](s32 dx, s32 dy, u32 dw, u32 dh, s32 cx, s32 cy, u32 w, u32 h) {
        dev.s32X = dx, dev.s32Y = dy, dev.u32Width = dw, dev.u32Height = dh;
        chn.s32X = cx, chn.s32Y = cy, chn.u32Width = w, chn.u32Height = h;
        chn.u32DestWidth = w, chn.u32DestHeight = h;
    };
    // Any other resolution code keeps the window and cut of stViDevAttr and stViChnAttr.
    switch (p.u8Resolution) {
    case PIC_HD1080:
        set(0, 0, 1920, 1096, 0, 0, 1920, 1080);
        break;
    case PIC_HD720:
        // With 1280x720 at 30 fps or less, the channel centres its cut: (1920-1280)/2 = 320 and
        // (1080-720)/2 = 180. Above 30 fps, the device window itself starts at x 320.
        if (p.u8FrameRate <= 30) // the whole field, centre cut by the channel
            set(0, 0, 1920, 1096, 320, 180, 1280, 720);
        else
            set(320, 0, 1280, 736, 0, 0, 1280, 720);
        break;
    case PIC_VGA:
        set(0, 20, 640, 480, 0, 0, 640, 480);
        break;
    }
}

// Steps 7 and 8 of the input start: the device, then the channel.
s32 vi_enable(const KX_DV_VI_PARAM_S &p, const VI_DEV_ATTR_REC_S &dev, const VI_CHN_ATTR_REC_S &chn)
{
    s32 ret;
    // This is skipped when an earlier, partial start already enabled the device.
    if (u8viworkstatus[0] == 0) {
        if ((ret = DU_DUZ_VI_SetDevAttr(0, &dev)) != 0) {
            printf("DU_DUZ_VI_SetDevAttr failed with %#x!\n", ret);
            return -1;
        }
        if (p.u8WdrMode) {
            ISP_WDR_SEL_S wdr = {};
            // The VI WDR mode is read back from the ISP so the two agree, so the ISP must be
            // initialised first.
            if ((ret = DU_DUZ_ISP_GetWDRMode(0, &wdr)) != 0) {
                printf("DU_DUZ_ISP_GetWDRMode failed with %#x!\n", ret);
                return -1;
            }
            VI_WDR_ATTR_REC_S vi_wdr = {wdr.enWDRMode, 1};
            if ((ret = DU_DUZ_VI_SetWDRAttr(0, &vi_wdr)) != 0) {
                printf("DU_DUZ_VI_SetWDRAttr failed with %#x!\n", ret);
                return -1;
            }
        }
        if ((ret = DU_DUZ_VI_EnableDev(0)) != 0) {
            printf("DU_DUZ_VI_EnableDev failed with %#x!\n", ret);
            return -1;
        }
        u8viworkstatus[0] = 1;
    }
    if (u8viworkstatus[0] == 1) {
        if ((ret = DU_DUZ_VI_SetChnAttr(0, &chn)) != 0) {
            printf("DU_DUZ_VI_SetChnAttr failed with %#x!\n", ret);
            return -1;
        }
        if (p.enRotate != 0 && (ret = DU_DUZ_VI_SetRotate(0, p.enRotate)) != 0) {
            printf("DU_DUZ_VI_SetRotate failed with %#x!\n", ret);
            return ret;
        }
        if ((ret = DU_DUZ_VI_EnableChn(0)) != 0) {
            printf("DU_DUZ_VI_EnableChn failed with %#x!\n", ret);
            return -1;
        }
        // Once both are enabled, a further call does nothing and returns 0.
        u8viworkstatus[0] = 2;
    }
    return 0;
}

} // namespace

s32 KX_DV_MipiAttr_Set(void)
{
    int fd = bd_open("/dev/du_mipi", O_RDWR);
    if (fd < 0) {
        puts("warning: open du_mipi dev failed");
        return -1;
    }
    VicomboDevAttr.wdr_mode = Setup_DV_Vi->sParam[0].u8WdrMode ? 1 : 0;
    // Any nonzero ioctl result becomes -1; the descriptor is closed either way.
    s32 ret = bd_ioctl(fd, MIPI_SET_DEV_ATTR, &VicomboDevAttr) == 0 ? 0 : -1;
    if (ret != 0) {
        perror("MIPI_SET_DEV_ATTR refused on /dev/du_mipi");
        puts("set mipi attr failed");
    }
    bd_close(fd);
    return ret;
}

s32 KX_DV_Vi_Run(void)
{
    if (!(u32RecModeFlag & DV_STATE_MPP)) {
        puts("mpp is not init ");
        return -1;
    }
    dvViParam = *Setup_DV_Vi;
    puts("KX_DV_Vi_Run");
    const KX_DV_VI_PARAM_S &p = dvViParam.sParam[0];

    // The order is MIPI receiver, then ISP init and run, then the VI device, because vi_enable
    // reads the ISP's WDR mode.
    s32 ret = KX_DV_MipiAttr_Set();
    if (ret != 0) {
        printf("open mipi failed with error code %#x!\n", ret);
        return -1;
    }
    ret = KX_DV_ISP_Init();
    if (ret != 0) {
        printf("set dev wdr failed with error code %#x!\n", ret);
        return -1;
    }
    if (KX_DV_ISP_Run() != 0) {
        printf("%s: ISP init failed!\n", "KX_DV_Vi_Run");
        u32RecModeFlag &= ~DV_STATE_ISP;
        return -1;
    }
    u32RecModeFlag |= DV_STATE_ISP;

    // Copies are patched, so the constants stay the same for every run.
    VI_DEV_ATTR_REC_S dev = stViDevAttr;
    VI_CHN_ATTR_REC_S chn = stViChnAttr;
    apply_size(p, dev, chn);
    // A failure here leaves the ISP running: the caller stops it.
    if ((ret = vi_enable(p, dev, chn)) != 0)
        return ret;

    CommSceneManualSetVICSC(0);
    printf("enable vi(%d,%d) ok\n", 0, 0);
    u32RecModeFlag |= DV_STATE_VI;
    printf("end vi first config at: (%d,%d) ok\n", 0, 0);
    return 0;
}

s32 KX_DV_Vi_Chn_Stop(s32 chn)
{
    // u8viworkstatus has one entry, so only chn 0 is torn down; any other value just clears the
    // stage bit.
    if (chn < 0 || chn >= (s32)(sizeof u8viworkstatus)) {
        u32RecModeFlag &= ~DV_STATE_VI;
        return 0;
    }
    // The input stops being a stage of a running pipeline at once; what the
    // platform refuses to take down stays in the status for the next start.
    u32RecModeFlag &= ~DV_STATE_VI;
    s32 ret;
    // Teardown runs in reverse: channel, then device. A refusal returns with the status at the
    // step it reached.
    if (u8viworkstatus[chn] == 2) {
        if ((ret = DU_DUZ_VI_DisableChn(chn)) != 0) {
            printf("DU_DUZ_VI_DisableChn failed with %#x!\n", ret);
            return ret;
        }
        u8viworkstatus[chn] = 1;
    }
    if (u8viworkstatus[chn] == 1) {
        if ((ret = DU_DUZ_VI_DisableDev(chn)) != 0) {
            printf("DU_DUZ_VI_DisableDev failed with %#x!\n", ret);
            return ret;
        }
        u8viworkstatus[chn] = 0;
    }
    return 0;
}
