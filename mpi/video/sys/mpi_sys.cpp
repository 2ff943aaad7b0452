// The system unit: the platform's front door over /dev/sys.
#include "mpi/video/sys/mpi_sys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "board/board.h"
#include "board/request_names.h"
#include "mpi/audio/mpi_audio.h"
#include "mpi/common/mpi_dev.h"
#include "mpi/video/sys/sys_ctx.h"
#include "mpi/common/refusal_run.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/venc/mpi_venc.h"

// The /dev/sys descriptor, also used by mpi_mmz.cpp for cached mappings, flushes and the memory
// configuration requests.
s32 g_s32SysFd = -1;

// mpi_dev_open works on g_s32SysFd. Callers turn false into DU_ERR_SYS_NOTREADY or a null result.
bool sys_open_dev(void)
{
    static const mpi_dev_node node = {"/dev/sys", O_RDWR, 0, 0};
    if (mpi_dev_open(&g_s32SysFd, node).ok())
        return true;
    perror("open sys");
    return false;
}

namespace {

s32 null_point()
{
    fprintf(stderr, "Null point \n");
    return DU_ERR_SYS_NULL_PTR;
}

} // namespace

namespace {

// The unit's refusals, a run for each request.
RefusalRun g_stSysRefused;

// The kernel's answers (a unit's status: no such bind, one already there)
// are the callers' to judge; the driver's own refusal is named here, once a
// run of them, as the callers say only what failed for them.
s32 sys_ioctl(unsigned long request, void *arg)
{
    // who is 0, so all callers of one request number share a single run.
    const s32 ret = bd_ioctl(g_s32SysFd, request, arg);
    if (g_stSysRefused.tell(driver_refused(ret), 0, request))
        fprintf(stderr, "sys: %s refused (%#x)\n", request_said("/dev/sys", request, true).c_str(), (u32)ret);
    return ret;
}

} // namespace

s32 sys_call(unsigned long request, void *arg)
{
    // The device is opened before each request, so no call needs DU_DUZ_SYS_Init to have opened it
    // first.
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    return sys_ioctl(request, arg);
}

// ---- platform start and end -------------------------------------------------------------------

s32 DU_DUZ_SYS_Init(void)
{
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    // The kernel is initialised before the audio and venc units. If a unit fails, the ones before
    // it stay initialised, and -1 is returned instead of the unit's code.
    s32 ret = sys_ioctl(SYS_INIT_CTRL, nullptr);
    if (ret != 0)
        return ret;
    if (MPI_AUDIO_Init() != 0) {
        fprintf(stderr, "initialize audio mpi failed!\n");
        return -1;
    }
    if (MPI_VENC_Init() != 0) {
        fprintf(stderr, "initialize venc mpi failed!\n");
        return -1;
    }
    return 0;
}

s32 DU_DUZ_SYS_Exit(void)
{
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    // The units' exit results are ignored, and the kernel is told to exit last, after both.
    MPI_AUDIO_Exit();
    MPI_VENC_Exit();
    return sys_ioctl(SYS_EXIT_CTRL, nullptr);
}

// ---- configuration and time stamps -------------------------------------------------------------

s32 DU_DUZ_SYS_SetConf(const SYS_CONF_REC_S *pstSysConf)
{
    if (!pstSysConf) {
        fprintf(stderr, "null ptr!\n");
        return DU_ERR_SYS_NULL_PTR;
    }
    // The request's argument is a plain pointer, so the const is cast away. The record is still
    // passed through unchanged.
    return sys_call(SYS_SET_CONFIG_CTRL, const_cast<SYS_CONF_REC_S *>(pstSysConf));
}

s32 DU_DUZ_SYS_GetConf(SYS_CONF_REC_S *pstSysConf)
{
    if (!pstSysConf) {
        fprintf(stderr, "null ptr!\n");
        return DU_ERR_SYS_NULL_PTR;
    }
    return sys_call(SYS_GET_CONFIG_CTRL, pstSysConf);
}

// The driver reads the value through the address of this by-value argument.
s32 DU_DUZ_SYS_InitPtsBase(u64 u64PtsBase) { return sys_call(SYS_INIT_PTSBASE, &u64PtsBase); }

s32 DU_DUZ_SYS_SyncPts(u64 u64PtsBase) { return sys_call(SYS_SYNC_PTS, &u64PtsBase); }

s32 DU_DUZ_SYS_GetCurPts(u64 *pu64CurPts)
{
    // The open is checked first, so a null pointer with no device returns DU_ERR_SYS_NOTREADY
    // rather than DU_ERR_SYS_NULL_PTR.
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    if (!pu64CurPts)
        return DU_ERR_SYS_NULL_PTR;
    return sys_ioctl(SYS_GET_CURPTS, pu64CurPts);
}

// ---- binds ------------------------------------------------------------------------------------------
// Sources of the audio decoder live in the user-space registry; every other
// pair is bound in the kernel.

s32 DU_DUZ_SYS_Bind(const MPP_CHN_ADDR_S *pstSrcChn, const MPP_CHN_ADDR_S *pstDestChn)
{
    if (!pstSrcChn || !pstDestChn)
        return null_point();
    SYS_BIND_REQ_S req = {*pstSrcChn, *pstDestChn};
    bind_normalize_src(&req.stSrcChn);
    bind_normalize_dest(&req.stDestChn);
    // The route is chosen after normalizing, so it follows the normalized module id.
    if (req.stSrcChn.enModId == DU_ID_ADEC)
        return SYS_Bind(&req.stSrcChn, &req.stDestChn);
    return sys_call(SYS_BIND_CTRL, &req);
}

s32 DU_DUZ_SYS_UnBind(const MPP_CHN_ADDR_S *pstSrcChn, const MPP_CHN_ADDR_S *pstDestChn)
{
    if (!pstDestChn)
        return null_point();
    // Without a source the kernel gets a zeroed one: "whatever is bound".
    SYS_BIND_REQ_S req = {};
    req.stDestChn = *pstDestChn;
    bind_normalize_dest(&req.stDestChn);
    if (pstSrcChn) {
        req.stSrcChn = *pstSrcChn;
        bind_normalize_src(&req.stSrcChn);
        if (req.stSrcChn.enModId == DU_ID_ADEC)
            return SYS_UnBind(&req.stSrcChn, &req.stDestChn);
    } else {
        MPP_CHN_ADDR_S src;
        // When no source is given, a bind held in the user-space registry is undone there. Only
        // otherwise does the kernel get the zeroed source.
        if (bind_find_source(&req.stDestChn, &src))
            return SYS_UnBind(&src, &req.stDestChn);
    }
    return sys_call(SYS_UNBIND_CTRL, &req);
}

s32 DU_DUZ_SYS_GetBindbyDest(const MPP_CHN_ADDR_S *pstDestChn, MPP_CHN_ADDR_S *pstSrcChn)
{
    if (!pstDestChn || !pstSrcChn)
        return null_point();
    SYS_BIND_REQ_S req = {};
    req.stDestChn = *pstDestChn;
    bind_normalize_dest(&req.stDestChn);
    // An audio decoder receiver is answered by the registry alone and never reaches the kernel.
    if (req.stDestChn.enModId == DU_ID_ADEC)
        return SYS_GetBindbyDest(&req.stDestChn, pstSrcChn);
    // A receiver bound in the registry is answered there, not by the kernel.
    if (bind_find_source(&req.stDestChn, pstSrcChn))
        return 0;
    s32 ret = sys_call(SYS_GETBINDBYDEST, &req);
    if (ret == 0)
        *pstSrcChn = req.stSrcChn;
    return ret;
}

s32 DU_DUZ_SYS_GetBindbySrc(MPP_CHN_ADDR_S *pstSrcChn, SYS_BIND_DEST_LIST_S *pstBindDest)
{
    if (!pstSrcChn || !pstBindDest)
        return null_point();
    // The caller's record is normalized in place. Only audio decoder sources are answered, because
    // their binds live in the user-space registry.
    bind_normalize_src(pstSrcChn);
    if (pstSrcChn->enModId != DU_ID_ADEC) {
        fprintf(stderr, "Wrong ModId!\n");
        return DU_ERR_SYS_NOT_PERM;
    }
    return SYS_GetBindbySrc(pstSrcChn, pstBindDest);
}

// ---- small kernel requests ------------------------------------------------------------------------

s32 MPI_SYS_GetKernelConfig(SYS_KERNEL_CONFIG_S *pstConfig)
{
    if (!pstConfig)
        return null_point();
    // Any failure, whatever its code, is reported as DU_ERR_SYS_NOTREADY.
    if (sys_call(SYS_GET_KERNELCONFIG, pstConfig) != 0) {
        fprintf(stderr, "System get Kernel Config failed!\n");
        return DU_ERR_SYS_NOTREADY;
    }
    return 0;
}

s32 DU_DUZ_SYS_GetViVpssMode(u32 *pu32Mode)
{
    if (!pu32Mode)
        return null_point();
    return sys_call(SYS_GET_VIVPSSMODE, pu32Mode);
}

s32 DU_DUZ_SYS_SetProfile(u32 u32Profile) { return sys_call(SYS_SET_PROFILE, &u32Profile); }

namespace {

struct SYS_SCALE_COEF_REQ_S {
    SCALE_RANGE_S stRange;
    SCALE_COEFF_LEVEL_S stLevel;
};
// The size is pinned because the driver reads the request as these two records back to back.
static_assert(sizeof(SYS_SCALE_COEF_REQ_S) == 24, "scale coefficient request");

} // namespace

s32 DU_DUZ_SYS_SetScaleCoefLevel(const SCALE_RANGE_S *pstScaleRange, const SCALE_COEFF_LEVEL_S *pstScaleCoeffLevel)
{
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    if (!pstScaleRange || !pstScaleCoeffLevel)
        return null_point();
    SYS_SCALE_COEF_REQ_S req = {*pstScaleRange, *pstScaleCoeffLevel};
    return sys_ioctl(SYS_SET_SCALE_COEF, &req);
}

s32 DU_DUZ_SYS_GetScaleCoefLevel(const SCALE_RANGE_S *pstScaleRange, SCALE_COEFF_LEVEL_S *pstScaleCoeffLevel)
{
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    if (!pstScaleRange || !pstScaleCoeffLevel)
        return null_point();
    // The range goes in with a zeroed level; the driver's level is copied out only on success.
    SYS_SCALE_COEF_REQ_S req = {*pstScaleRange, {}};
    s32 ret = sys_ioctl(SYS_GET_SCALE_COEF, &req);
    if (ret == 0)
        *pstScaleCoeffLevel = req.stLevel;
    return ret;
}

s32 DU_DUZ_SYS_GetVersion(char *pszVersion)
{
    if (!pszVersion)
        return DU_ERR_SYS_NULL_PTR;
    // The text is cut at SYS_VERSION_NAME_LEN - 1 characters, so the buffer must hold
    // SYS_VERSION_NAME_LEN bytes.
    snprintf(pszVersion, SYS_VERSION_NAME_LEN, "%s", DU_VERSION_TEXT);
    return 0;
}

s32 DU_DUZ_SYS_GetFileHandle(void)
{
    // The open's result is ignored; the caller gets whatever g_s32SysFd then holds.
    sys_open_dev();
    return g_s32SysFd;
}

s32 DU_DUZ_SYS_CloseFd(void)
{
    // In this order; a failing close leaves the later descriptors open.
    static const struct {
        s32 *fd;
        const char *failed;
    } fds[] = {{&g_s32LogFd, "Close Log Fail"}, {&g_s32SysFd, "Close SYS Fail"}, {&g_s32MemFd, "Close mem/dev Fail"}};
    for (const auto &f : fds) {
        // Both -1 and 0 are treated as not open and skipped.
        if (*f.fd <= 0)
            continue;
        int ret = bd_close(*f.fd);
        if (ret != 0) {
            perror(f.failed);
            return ret;
        }
        *f.fd = -1;
    }
    return 0;
}
