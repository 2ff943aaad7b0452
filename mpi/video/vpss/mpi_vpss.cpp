// The video processing unit: each call checks its group, channel and record,
// opens and binds the group's or channel's descriptor, and sends one request.
#include "mpi/video/vpss/mpi_vpss.h"
#include "mpi/video/vpss/vpss_requests.h"

#include "board/board.h"
#include "mpi/common/mpi_dev.h"
#include "mpi/common/refusal_run.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

// Group descriptors, one slot per group and indexed by the group number. The slot is shared by
// every group call for that group and is written by vpss_open through the reference taken in
// vpss_call.
s32 g_s32VpssGrpFd[VPSS_MAX_GRP_NUM];
// Channel descriptors in one flat table. Group g, channel c sits at g * VPSS_MAX_CHN_NUM + c, so
// with N channels per group, group 2 channel 1 is slot 2N + 1.
s32 g_s32VpssChnFd[VPSS_MAX_GRP_NUM * VPSS_MAX_CHN_NUM];

namespace {

// The tables start at -1: every descriptor closed.
struct vpss_fd_init {
    // Static arrays start zero-filled, and 0 is a valid descriptor number (standard input).
    // Setting each slot to -1 at static initialization keeps an unopened slot from looking like an
    // open descriptor.
    vpss_fd_init()
    {
        for (s32 &fd : g_s32VpssGrpFd)
            fd = -1;
        for (s32 &fd : g_s32VpssChnFd)
            fd = -1;
    }
} g_vpss_fd_init;

// Takes the caller's function name and line rather than its own, so the message names the public
// call that vpss_call is serving. The do-while(0) makes the macro one statement, so it fits an
// unbraced if.
#define VPSS_ERR(func, line, ...)                                                                          \
    do {                                                                                                   \
        MPI_TRACE_PREFIX(func, line);                                                                      \
        fprintf(stderr, __VA_ARGS__);                                                                      \
    } while (0)

// The one device node every group and channel opens. Its path also names the unit when a refusal
// is reported after the request.
const mpi_dev_node kVpssNode = {"/dev/vpss", O_RDONLY, VPSS_BIND_FD, 1, false, true};

// Opens and binds the descriptor of a group (chn < 0) or of one channel.
s32 vpss_open(VPSS_GRP grp, VPSS_CHN chn, s32 &slot)
{
    // A group call (chn < 0) builds its bind word with channel 0. The group's descriptor is kept
    // apart from channel 0's by the slot it is stored in, not by the word.
    mpi_dev_result r = mpi_dev_open(&slot, kVpssNode, vpss_bind_word(grp, chn < 0 ? 0 : chn));
    // Only a failed open prints here, with the result's fd field shown as the error. Any other
    // failed step of mpi_dev_open is reported only through the return value.
    if (r.step == MPI_DEV_OPEN_FAILED) {
        if (chn < 0)
            printf("open vpss(%d) err, ret:%d \n", grp, r.fd);
        else
            printf("open vpss(%d,%d) err, ret:%d \n", grp, chn, r.fd);
    }
    // Every failed step becomes ERR_VPSS_NOTREADY, and the caller then returns without sending the
    // request.
    return r.ok() ? 0 : ERR_VPSS_NOTREADY;
}

// The unit's refusals, a run for each group (and channel of it) and request.
RefusalRun g_stVpssRefused;

// The common checks in their order, then the request on the group's
// descriptor (chn < 0) or the channel's.
s32 vpss_call(const char *func, int line, VPSS_GRP grp, bool has_chn, VPSS_CHN chn, unsigned long req,
              const void *arg, bool check_null)
{
    // The checks run in a fixed order: group range, then channel range, then null record. The
    // first failure decides the code, so a bad group with a null record returns
    // ERR_VPSS_INVALID_DEVID. The upper bound is exclusive, so grp == VPSS_MAX_GRP_NUM is
    // rejected.
    if (grp < 0 || grp >= VPSS_MAX_GRP_NUM) {
        VPSS_ERR(func, line, "VpssGrpid(%d) is invalid\r\n", grp);
        return ERR_VPSS_INVALID_DEVID;
    }
    // Group calls pass has_chn false with channel 0, and that channel is never checked or used.
    if (has_chn && (chn < 0 || chn >= VPSS_MAX_CHN_NUM)) {
        VPSS_ERR(func, line, "VpssChnID(%d) is invalid\r\n", chn);
        return ERR_VPSS_INVALID_CHNID;
    }
    // The RAW forms skip this check because they pass either no record or the address of a local
    // value, which is never null.
    if (check_null && !arg) {
        VPSS_ERR(func, line, "NULL pointer \r\n");
        return ERR_VPSS_NULL_PTR;
    }
    // A reference into the shared table, so that opening the descriptor stores it where later
    // calls for the same group or channel look it up.
    s32 &slot = has_chn ? g_s32VpssChnFd[grp * VPSS_MAX_CHN_NUM + chn] : g_s32VpssGrpFd[grp];
    // A failed open or bind returns before any request is sent, so no refusal is recorded for it.
    if (s32 ret = vpss_open(grp, has_chn ? chn : -1, slot))
        return ret;
    // The callers say what failed for them; the driver's refusal is named here.
    const s32 ret = bd_ioctl(slot, req, const_cast<void *>(arg));
    // Called with every result, success included. It is keyed by group, by channel (-1 for group
    // calls) and by request.
    tell_refusal(g_stVpssRefused, kVpssNode.path, "vpss", {"grp", grp, has_chn ? chn : -1}, req, ret);
    // The driver's status goes back to the caller unchanged.
    return ret;
}

// Opens nothing and checks no argument, so it returns ERR_VPSS_NOT_SUPPORT even for an
// out-of-range group.
s32 vpss_unsupported(const char *func, int line)
{
    VPSS_ERR(func, line, "The chip can not support this operation.\n");
    return ERR_VPSS_NOT_SUPPORT;
}

} // namespace

// __FUNCTION__ and __LINE__ expand at the wrapper's own site, so messages name the public call.
// REC rejects a null record with ERR_VPSS_NULL_PTR; RAW skips that check.
#define GRP_REC(g, req, rec) vpss_call(__FUNCTION__, __LINE__, g, false, 0, req, rec, true)
#define GRP_RAW(g, req, rec) vpss_call(__FUNCTION__, __LINE__, g, false, 0, req, rec, false)
// The channel forms also range-check the channel and use the channel's slot instead of the
// group's.
#define CHN_REC(g, c, req, rec) vpss_call(__FUNCTION__, __LINE__, g, true, c, req, rec, true)
#define CHN_RAW(g, c, req, rec) vpss_call(__FUNCTION__, __LINE__, g, true, c, req, rec, false)

s32 DU_DUZ_VPSS_CreateGrp(VPSS_GRP g, const VPSS_GRP_ATTR_REC_S *p) { return GRP_REC(g, VPSS_CREATE_GRP, p); }
// A request with no record: nullptr goes through unchecked to the driver.
s32 DU_DUZ_VPSS_DestroyGrp(VPSS_GRP g) { return GRP_RAW(g, VPSS_DESTROY_GRP, nullptr); }
s32 DU_DUZ_VPSS_SetGrpAttr(VPSS_GRP g, const VPSS_GRP_ATTR_REC_S *p) { return GRP_REC(g, VPSS_SET_GRP_ATTR, p); }
s32 DU_DUZ_VPSS_GetGrpAttr(VPSS_GRP g, VPSS_GRP_ATTR_REC_S *p) { return GRP_REC(g, VPSS_GET_GRP_ATTR, p); }
s32 DU_DUZ_VPSS_StartGrp(VPSS_GRP g) { return GRP_RAW(g, VPSS_START_GRP, nullptr); }
s32 DU_DUZ_VPSS_StopGrp(VPSS_GRP g) { return GRP_RAW(g, VPSS_STOP_GRP, nullptr); }
s32 DU_DUZ_VPSS_ResetGrp(VPSS_GRP g) { return GRP_RAW(g, VPSS_RESET_GRP, nullptr); }
s32 DU_DUZ_VPSS_EnableBackupFrame(VPSS_GRP g) { return GRP_RAW(g, VPSS_ENABLE_BACKUP, nullptr); }
s32 DU_DUZ_VPSS_DisableBackupFrame(VPSS_GRP g) { return GRP_RAW(g, VPSS_DISABLE_BACKUP, nullptr); }
s32 DU_DUZ_VPSS_SetGrpCrop(VPSS_GRP g, const VPSS_CROP_REC_S *p) { return GRP_REC(g, VPSS_SET_GRP_CROP, p); }
s32 DU_DUZ_VPSS_GetGrpCrop(VPSS_GRP g, VPSS_CROP_REC_S *p) { return GRP_REC(g, VPSS_GET_GRP_CROP, p); }
s32 DU_DUZ_VPSS_SetGrpParam(VPSS_GRP g, const VPSS_GRP_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_GRP_PARAM, p); }
s32 DU_DUZ_VPSS_GetGrpParam(VPSS_GRP g, VPSS_GRP_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_GRP_PARAM, p); }
s32 DU_DUZ_VPSS_SetGrpLevel2Param(VPSS_GRP g, VPSS_GRP_LEVEL2_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_LEVEL2_PARAM, p); }
s32 DU_DUZ_VPSS_GetGrpLevel2Param(VPSS_GRP g, VPSS_GRP_LEVEL2_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_LEVEL2_PARAM, p); }
s32 DU_DUZ_VPSS_SetNRV2Param(VPSS_GRP g, const VPSS_NR_V2_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_NRV2_PARAM, p); }
s32 DU_DUZ_VPSS_GetNRV2Param(VPSS_GRP g, VPSS_NR_V2_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_NRV2_PARAM, p); }
s32 DU_DUZ_VPSS_SetNRV3Param(VPSS_GRP g, const VPSS_NR_V3_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_NRV3_PARAM, p); }
s32 DU_DUZ_VPSS_GetNRV3Param(VPSS_GRP g, VPSS_NR_V3_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_NRV3_PARAM, p); }
s32 DU_DUZ_VPSS_SetNRBParam(VPSS_GRP g, const VPSS_NRB_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_NRB_PARAM, p); }
s32 DU_DUZ_VPSS_GetNRBParam(VPSS_GRP g, VPSS_NRB_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_NRB_PARAM, p); }
s32 DU_DUZ_VPSS_SetGrpParamV2(VPSS_GRP g, const VPSS_GRP_PARAM_V2_REC_S *p) { return GRP_REC(g, VPSS_SET_GRP_PARAM_V2, p); }
s32 DU_DUZ_VPSS_GetGrpParamV2(VPSS_GRP g, VPSS_GRP_PARAM_V2_REC_S *p) { return GRP_REC(g, VPSS_GET_GRP_PARAM_V2, p); }
s32 DU_DUZ_VPSS_SetNRParam(VPSS_GRP g, const VPSS_NR_PARAM_REC_S *p) { return GRP_REC(g, VPSS_SET_NR_PARAM, p); }
s32 DU_DUZ_VPSS_GetNRParam(VPSS_GRP g, VPSS_NR_PARAM_REC_S *p) { return GRP_REC(g, VPSS_GET_NR_PARAM, p); }
s32 DU_DUZ_VPSS_ReleaseGrpFrame(VPSS_GRP g, const VIDEO_FRAME_REC_S *p) { return GRP_REC(g, VPSS_RELEASE_GRP_FRAME, p); }
s32 DU_DUZ_VPSS_SetGrpFrameRate(VPSS_GRP g, const VPSS_FRAME_RATE_REC_S *p) { return GRP_REC(g, VPSS_SET_GRP_FRAME_RATE, p); }
s32 DU_DUZ_VPSS_GetGrpFrameRate(VPSS_GRP g, VPSS_FRAME_RATE_REC_S *p) { return GRP_REC(g, VPSS_GET_GRP_FRAME_RATE, p); }
// The value travels by the address of the parameter's own copy, which lives until the request
// returns. RAW is used because that address cannot be null.
s32 DU_DUZ_VPSS_SetGrpDelay(VPSS_GRP g, u32 v) { return GRP_RAW(g, VPSS_SET_GRP_DELAY, &v); }
s32 DU_DUZ_VPSS_GetGrpDelay(VPSS_GRP g, u32 *p) { return GRP_REC(g, VPSS_GET_GRP_DELAY, p); }
s32 DU_DUZ_VPSS_SetImageQualityCfg(VPSS_GRP g, const VPSS_IMG_QUALITY_CFG_REC_S *p) { return GRP_REC(g, VPSS_SET_IQ_CFG, p); }
s32 DU_DUZ_VPSS_GetImageQualityCfg(VPSS_GRP g, VPSS_IMG_QUALITY_CFG_REC_S *p) { return GRP_REC(g, VPSS_GET_IQ_CFG, p); }
s32 DU_DUZ_VPSS_SetImageQualityCfg_New(VPSS_GRP g, const VPSS_IMG_QUALITY_CFG_NEW_REC_S *p) { return GRP_REC(g, VPSS_SET_IQ_CFG_NEW, p); }
s32 DU_DUZ_VPSS_GetImageQualityCfg_New(VPSS_GRP g, VPSS_IMG_QUALITY_CFG_NEW_REC_S *p) { return GRP_REC(g, VPSS_GET_IQ_CFG_NEW, p); }
s32 DU_DUZ_VPSS_SetRefSelect(VPSS_GRP g, u32 v) { return GRP_RAW(g, VPSS_SET_REF_SELECT, &v); }
s32 DU_DUZ_VPSS_GetRefSelect(VPSS_GRP g, u32 *p) { return GRP_REC(g, VPSS_GET_REF_SELECT, p); }
// The module parameters go through group 0's descriptor.
s32 DU_DUZ_VPSS_SetModParam(const VPSS_MOD_PARAM_REC_S *p) { return GRP_REC(0, VPSS_SET_MOD_PARAM, p); }
// Like the set call, this needs group 0's descriptor, so it fails with ERR_VPSS_NOTREADY whenever
// group 0's node cannot be opened and bound.
s32 DU_DUZ_VPSS_GetModParam(VPSS_MOD_PARAM_REC_S *p) { return GRP_REC(0, VPSS_GET_MOD_PARAM, p); }

// The first call on a channel opens and binds that channel's own slot, separate from its group's.
s32 DU_DUZ_VPSS_EnableChn(VPSS_GRP g, VPSS_CHN c) { return CHN_RAW(g, c, VPSS_ENABLE_CHN, nullptr); }
s32 DU_DUZ_VPSS_DisableChn(VPSS_GRP g, VPSS_CHN c) { return CHN_RAW(g, c, VPSS_DISABLE_CHN, nullptr); }
s32 DU_DUZ_VPSS_SetChnAttr(VPSS_GRP g, VPSS_CHN c, const VPSS_CHN_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_SET_CHN_ATTR, p); }
s32 DU_DUZ_VPSS_GetChnAttr(VPSS_GRP g, VPSS_CHN c, VPSS_CHN_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_GET_CHN_ATTR, p); }
// Takes the parameter by pointer and so is null-checked, unlike the value-taking setters such as
// SetDepth.
s32 DU_DUZ_VPSS_SetChnParam(VPSS_GRP g, VPSS_CHN c, const u32 *p) { return CHN_REC(g, c, VPSS_SET_CHN_PARAM, p); }
s32 DU_DUZ_VPSS_GetChnParam(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_CHN_PARAM, p); }
s32 DU_DUZ_VPSS_SetChnMode(VPSS_GRP g, VPSS_CHN c, const VPSS_CHN_MODE_REC_S *p) { return CHN_REC(g, c, VPSS_SET_CHN_MODE, p); }
s32 DU_DUZ_VPSS_GetChnMode(VPSS_GRP g, VPSS_CHN c, VPSS_CHN_MODE_REC_S *p) { return CHN_REC(g, c, VPSS_GET_CHN_MODE, p); }
// The setter passes its value by address through RAW, while the matching getter's out-pointer goes
// through REC and is null-checked.
s32 DU_DUZ_VPSS_SetDepth(VPSS_GRP g, VPSS_CHN c, u32 v) { return CHN_RAW(g, c, VPSS_SET_DEPTH, &v); }
s32 DU_DUZ_VPSS_GetDepth(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_DEPTH, p); }
s32 DU_DUZ_VPSS_ReleaseChnFrame(VPSS_GRP g, VPSS_CHN c, const VIDEO_FRAME_REC_S *p) { return CHN_REC(g, c, VPSS_RELEASE_CHN_FRAME, p); }
s32 DU_DUZ_VPSS_SetExtChnAttr(VPSS_GRP g, VPSS_CHN c, const VPSS_EXT_CHN_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_SET_EXT_CHN_ATTR, p); }
s32 DU_DUZ_VPSS_GetExtChnAttr(VPSS_GRP g, VPSS_CHN c, VPSS_EXT_CHN_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_GET_EXT_CHN_ATTR, p); }
s32 DU_DUZ_VPSS_SetExtChnCrop(VPSS_GRP g, VPSS_CHN c, const VPSS_CROP_REC_S *p) { return CHN_REC(g, c, VPSS_SET_EXT_CHN_CROP, p); }
s32 DU_DUZ_VPSS_GetExtChnCrop(VPSS_GRP g, VPSS_CHN c, VPSS_CROP_REC_S *p) { return CHN_REC(g, c, VPSS_GET_EXT_CHN_CROP, p); }
s32 DU_DUZ_VPSS_SetChnOverlay(VPSS_GRP g, VPSS_CHN c, u32 v) { return CHN_RAW(g, c, VPSS_SET_CHN_OVERLAY, &v); }
s32 DU_DUZ_VPSS_GetChnOverlay(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_CHN_OVERLAY, p); }
s32 DU_DUZ_VPSS_SetChnCrop(VPSS_GRP g, VPSS_CHN c, const VPSS_CROP_REC_S *p) { return CHN_REC(g, c, VPSS_SET_CHN_CROP, p); }
s32 DU_DUZ_VPSS_GetChnCrop(VPSS_GRP g, VPSS_CHN c, VPSS_CROP_REC_S *p) { return CHN_REC(g, c, VPSS_GET_CHN_CROP, p); }
s32 DU_DUZ_VPSS_SetChnCover(VPSS_GRP g, VPSS_CHN c, u32 v) { return CHN_RAW(g, c, VPSS_SET_CHN_COVER, &v); }
s32 DU_DUZ_VPSS_GetChnCover(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_CHN_COVER, p); }
s32 DU_DUZ_VPSS_SetLowDelayAttr(VPSS_GRP g, VPSS_CHN c, const VPSS_LOW_DELAY_REC_S *p) { return CHN_REC(g, c, VPSS_SET_LOW_DELAY, p); }
s32 DU_DUZ_VPSS_GetLowDelayAttr(VPSS_GRP g, VPSS_CHN c, VPSS_LOW_DELAY_REC_S *p) { return CHN_REC(g, c, VPSS_GET_LOW_DELAY, p); }
s32 DU_DUZ_VPSS_SetChnNR(VPSS_GRP g, VPSS_CHN c, u32 v) { return CHN_RAW(g, c, VPSS_SET_CHN_NR, &v); }
s32 DU_DUZ_VPSS_GetChnNR(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_CHN_NR, p); }
s32 DU_DUZ_VPSS_SetRotate(VPSS_GRP g, VPSS_CHN c, u32 v) { return CHN_RAW(g, c, VPSS_SET_ROTATE, &v); }
s32 DU_DUZ_VPSS_GetRotate(VPSS_GRP g, VPSS_CHN c, u32 *p) { return CHN_REC(g, c, VPSS_GET_ROTATE, p); }
s32 DU_DUZ_VPSS_SetLDCAttr(VPSS_GRP g, VPSS_CHN c, const VPSS_LDC_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_SET_LDC_ATTR, p); }
s32 DU_DUZ_VPSS_GetLDCAttr(VPSS_GRP g, VPSS_CHN c, VPSS_LDC_ATTR_REC_S *p) { return CHN_REC(g, c, VPSS_GET_LDC_ATTR, p); }

// Copies the caller's frame into a request that also carries the timeout.
s32 DU_DUZ_VPSS_SendFrame(VPSS_GRP g, const VIDEO_FRAME_REC_S *pstVideoFrame, u32 u32MilliSec)
{
    VIDEO_FRAME_REQ_S req;
    // Zeroing first leaves padding and unset fields at 0 before the request goes to the driver.
    memset(&req, 0, sizeof req);
    if (pstVideoFrame)
        req.stFrame = *pstVideoFrame;
    // A timeout above 2^31 - 1 turns negative in the cast; for example, 0xFFFFFFFF becomes -1 on
    // two's-complement targets.
    req.s32MilliSec = (s32)u32MilliSec;
    // The checks run on the caller's record; the request carries the copy.
    if (!pstVideoFrame)
        return GRP_REC(g, VPSS_SEND_FRAME, pstVideoFrame);
    // Reached only with a non-null frame, so the null check passes and the driver receives the
    // copy rather than the caller's record.
    return GRP_REC(g, VPSS_SEND_FRAME, &req);
}

s32 DU_DUZ_VPSS_GetGrpFrame(VPSS_GRP g, VIDEO_FRAME_REC_S *pstVideoFrame, u32 u32FrameIndex)
{
    // The request holds the frame index and the caller's own pointer, not a copy of the frame.
    VPSS_GRP_FRAME_REQ_S req = {u32FrameIndex, pstVideoFrame};
    // A null frame sends nullptr, so the REC check returns ERR_VPSS_NULL_PTR and no request is
    // made.
    return GRP_REC(g, VPSS_GET_GRP_FRAME, pstVideoFrame ? &req : nullptr);
}

s32 DU_DUZ_VPSS_GetChnFrame(VPSS_GRP g, VPSS_CHN c, VIDEO_FRAME_REC_S *pstVideoFrame, s32 s32MilliSec)
{
    // Aggregate initialization follows the struct's declared order: here the pointer comes first
    // and then the timeout, the reverse of the group-frame request.
    VPSS_CHN_FRAME_REQ_S req = {pstVideoFrame, s32MilliSec};
    return CHN_REC(g, c, VPSS_GET_CHN_FRAME, pstVideoFrame ? &req : nullptr);
}

s32 DU_DUZ_VPSS_GetRegionLuma(VPSS_GRP g, VPSS_CHN c, const VIDEO_REGION_INFO_S *pstRegionInfo, u32 *pu32LumaData,
                              s32 s32MilliSec)
{
    // The region is copied into the request by value, while the luma buffer goes as the caller's
    // pointer.
    VPSS_REGION_LUMA_REQ_S req;
    memset(&req, 0, sizeof req);
    if (pstRegionInfo)
        req.stRegionInfo = *pstRegionInfo;
    req.pu32LumaData = pu32LumaData;
    req.s32MilliSec = s32MilliSec;
    // If either pointer is null, nullptr is passed, so the call fails with ERR_VPSS_NULL_PTR
    // before any descriptor is opened.
    return CHN_REC(g, c, VPSS_GET_REGION_LUMA, pstRegionInfo && pu32LumaData ? &req : nullptr);
}

// These calls ignore every argument and neither open a descriptor nor send a request.
#define VPSS_UNSUPPORTED() vpss_unsupported(__FUNCTION__, __LINE__)
s32 DU_DUZ_VPSS_GetChnOutPutSize(VPSS_GRP, VPSS_CHN, void *) { return VPSS_UNSUPPORTED(); }
s32 DU_DUZ_VPSS_SetFisheyeConfig(VPSS_GRP, const void *) { return VPSS_UNSUPPORTED(); }
s32 DU_DUZ_VPSS_GetFisheyeConfig(VPSS_GRP, void *) { return VPSS_UNSUPPORTED(); }
s32 DU_DUZ_VPSS_SetFisheyeAttr(VPSS_GRP, VPSS_CHN, const void *) { return VPSS_UNSUPPORTED(); }
s32 DU_DUZ_VPSS_GetFisheyeAttr(VPSS_GRP, VPSS_CHN, void *) { return VPSS_UNSUPPORTED(); }
