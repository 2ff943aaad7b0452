// The input unit's resampling and enhancement switches: one enhancement
// instance per channel serves both, re-created from one configuration
// whenever either changes; the attribute read-back, the enhancement volume
// and the echo reference frames.
#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "mpi/audio/ai/ai_chn.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/video/sys/mpi_sys.h"
#include "mpi/video/vb/mpi_vb.h"

namespace {

// Switches the input channel's resampling and voice enhancement on and off by rebuilding the
// channel's single enhancement instance from its current configuration through the shared stage
// helpers. Each change updates the channel record and the per-channel state under its own mutex,
// the latter only after the instance change has succeeded. Upsampling also gets a mapped buffer
// pool. Echo cancellation and echo reference frames both name an output channel, and each refuses
// to start while the other is active. The table lists the only output rates resampling accepts.
constexpr u32 kResmpRates[] = {8000, 12000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr s32 kResmpFrame = 80; // the frame of a pure rate converter
// Every buffer pool failure in this file (unmap, destroy, create) is reported as the input unit's
// busy status.
constexpr s32 DU_ERR_AI_VB = mpi_status(DU_ID_AI, ERR_BUSY);
constexpr s32 DU_ERR_AO_INVALID_DEVID = mpi_status(DU_ID_AO, ERR_INVALID_DEVID);
constexpr s32 DU_ERR_AO_INVALID_CHNID = mpi_status(DU_ID_AO, ERR_INVALID_CHNID);

// The output channel given for echo cancellation or reference frames.
s32 check_ao(s32 AoDevId, s32 AoChn)
{
    // Only output device 0 is accepted.
    if (AoDevId != 0) {
        MPI_TRACE("ao dev %d is invalid\n", AoDevId);
        return DU_ERR_AO_INVALID_DEVID;
    }
    // The unsigned cast folds the negative check into one compare: -1 becomes 0xFFFFFFFF and is
    // rejected with every channel at or above AIO_MAX_CHN_NUM.
    if ((u32)AoChn >= AIO_MAX_CHN_NUM) {
        MPI_TRACE("ao chnid %d is invalid\n", AoChn);
        return DU_ERR_AO_INVALID_CHNID;
    }
    return 0;
}

// Unmaps and destroys the channel's resampling pool; the pool id is -1 after.
s32 free_resmp_pool(s32 AiDevId, s32 AiChn, const char *destroy_msg)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // Having no pool is not an error, so this can be called before any pool exists and again after
    // one is freed.
    if (chn->u32ResmpPoolId == VB_INVALID_POOLID)
        return 0;
    if (DU_DUZ_VB_MunmapPool(chn->u32ResmpPoolId) != 0) {
        MPI_TRACE("failed to unmap Resmp VB pool for AiDev%d AiChn%d!\n", AiDevId, AiChn);
        return DU_ERR_AI_VB;
    }
    if (DU_DUZ_VB_DestroyPool(chn->u32ResmpPoolId) != 0) {
        MPI_TRACE(destroy_msg, AiDevId, AiChn);
        return DU_ERR_AI_VB;
    }
    // The id is reset only when both unmap and destroy succeeded; on a failure the channel keeps
    // the id and a later call tries again.
    chn->u32ResmpPoolId = VB_INVALID_POOLID;
    return 0;
}

// Frames above the device rate need blocks of their own: 10 of 8192 bytes in
// the zone configured for the channel, mapped.
s32 make_resmp_pool(s32 AiDevId, s32 AiChn)
{
    MPP_CHN_ADDR_S addr = {DU_ID_AI, AiDevId, AiChn};
    char zone[MAX_MMZ_NAME_LEN + 1] = {};
    // The pool is placed in whatever memory zone is configured for this input channel; an empty
    // name is passed through as read.
    if (s32 ret = DU_DUZ_SYS_GetMemConf(&addr, zone)) {
        MPI_TRACE("get mem config for AiDev%d AiChn%d failed!\n", AiDevId, AiChn);
        return ret;
    }
    u32 pool = DU_DUZ_VB_CreatePool(AI_RESMP_POOL_BLK_SIZE, AI_RESMP_POOL_BLK_CNT, zone);
    if (pool == VB_INVALID_POOLID) {
        MPI_TRACE("create Resmp VB pool for AiDev%d AiChn%d failed!\n", AiDevId, AiChn);
        return DU_ERR_AI_VB;
    }
    if (s32 ret = DU_DUZ_VB_MmapPool(pool)) {
        MPI_TRACE("mmap Resmp VB pool for AiDev%d AiChn%d failed!\n", AiDevId, AiChn);
        DU_DUZ_VB_DestroyPool(pool); // an unmapped pool would be lost to the channel
        return ret;
    }
    // The id is stored only once the pool is both created and mapped, so the channel never holds a
    // half-made pool.
    s_stMpiAiChn[AiChn].u32ResmpPoolId = pool;
    return 0;
}

// Applies a resampling record (channel mutex held): pool, instance, flags.
s32 resmp_apply(s32 AiDevId, s32 AiChn, const AI_RESMP_INFO_S &info)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // Any earlier pool is dropped first, so re-applying a record does not leave a second pool
    // behind.
    if (s32 ret = free_resmp_pool(AiDevId, AiChn, "failed to release Resmp VB pool for AiDev%d AiChn%d!\n"))
        return ret;
    // Only upsampling gets a pool: 16000 to 48000 creates one, 48000 to 16000 does not.
    if (info.enInSampleRate < info.enOutSampleRate)
        if (s32 ret = make_resmp_pool(AiDevId, AiChn))
            return ret;
    // A channel without an instance gets a pure rate converter at the device rate.
    s32 ret = ai_switch_stage(AiDevId, AiChn, {"AiDev: %d haven't set attr!\n", kAiResmpFail, DU_ERR_AI_VQE_ERR},
                              [&](UPVQE_CFG_S &cfg) {
                                  // With an enhancement configuration present, its work rate and
                                  // frame size are kept and only the in and out rates change.
                                  if (!chn->bVqeCfg) {
                                      cfg.s32WorkSampleRate = (s32)info.enInSampleRate;
                                      cfg.s32FrameSample = kResmpFrame;
                                  }
                                  cfg.s32InSampleRate = (s32)info.enInSampleRate;
                                  cfg.s32OutSampleRate = (s32)info.enOutSampleRate;
                                  return 0;
                              });
    // A failed instance switch frees the pool just made; the free's own result is dropped so the
    // switch's error is returned.
    if (ret != 0) { // the pool would serve nothing
        free_resmp_pool(AiDevId, AiChn, "failed to release Resmp VB pool for AiDev%d AiChn%d!\n");
        return ret;
    }
    {
        // The per-channel state changes only after the instance has been rebuilt, and it takes the
        // pool id read back from the channel.
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        g_astVqeState[AiChn].bResmpEnable = DU_TRUE;
        g_astVqeState[AiChn].u32ResmpPoolId = chn->u32ResmpPoolId;
    }
    chn->bResmpEnable = DU_TRUE;
    // The record is kept so a later enable with the same output rate can be recognised as already
    // done.
    chn->stResmpInfo = info;
    return 0;
}

// The enabled record of the enhancement for the driver.
void send_vqe_enabled(s32 AiChn, const UPVQE_CFG_S &cfg)
{
    // The record starts zeroed; bytes 40 to 43 and 48 to 51 are never written and stay zero.
    u8 rec[AI_VQE_STATUS_LEN] = {};
    auto put = [&](u32 at, const void *src, u32 len) { memcpy(rec + at, src, len); };
    // The first word marks the record as the enabled state.
    u32 one = 1;
    put(0, &one, 4);
    put(4, &cfg.bHpfOn, 36); // the nine switches, in the configuration's order
    put(44, &cfg.s32WorkSampleRate, 4);
    put(52, &cfg.s32FrameSample, 4);
    put(56, &cfg.u32WorkMode, 4);
    put(60, &cfg.stHpfCfg, 8);
    put(68, &cfg.stAecCfg, 52);
    put(120, &cfg.stAnrCfg, 16);
    put(136, &cfg.stRnrCfg, 16);
    put(152, &cfg.stAgcCfg, 20);
    put(172, &cfg.stEqCfg, 16);
    put(188, &cfg.stHdrCfg, 20); // the gains; the callback is the unit's own
    // The record holds the callback as a 32-bit value of its pointer.
    u32 callback = (u32)(uintptr_t)cfg.stHdrCfg.pcallback;
    put(208, &callback, 4);
    put(212, &cfg.stAvcCfg, 16);
    put(228, &cfg.stPeqCfg, 68);
    ai_state_notice(AiChn, AI_VQE_STATUS_CTRL, rec, "enhancement state");
}

// The channel's nine switches into a configuration (or all off).
void put_switches(const MPI_AI_CHN_S *chn, UPVQE_CFG_S *cfg, bool on)
{
    // With on false every switch is cleared whatever the channel's open flags say; with on true
    // each follows its open flag.
    cfg->bHpfOn = on && chn->bHpfOpen;
    cfg->bAecOn = on && chn->bAecOpen;
    cfg->bAnrOn = on && chn->bAnrOpen;
    cfg->bRnrOn = on && chn->bRnrOpen;
    cfg->bAgcOn = on && chn->bAgcOpen;
    cfg->bEqOn = on && chn->bEqOpen;
    cfg->bHdrOn = on && chn->bHdrOpen;
    cfg->bAvcOn = on && chn->bAvcOpen;
    cfg->bPeqOn = on && chn->bPeqOpen;
}

// The instance's configuration for a read-back: configured by the setter of
// `kind`, or resampling on.
s32 read_back(s32 AiDevId, s32 AiChn, u32 kind, const char *other_setter, UPVQE_CFG_S *cfg)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // With a stored configuration the setter kind must match (1 for the normal attributes, 3 for
    // the HiFi ones); without one, resampling must be on, since it also leaves an instance to
    // read.
    if (chn->bVqeCfg ? chn->enVqeCfgType != kind : !chn->bResmpEnable) {
        if (chn->bVqeCfg)
            MPI_TRACE(other_setter, AiChn);
        else
            MPI_TRACE("AI chn %d is not config vqe and resmp!\n", AiChn);
        return DU_ERR_AI_NOT_PERM;
    }
    // The configuration comes from the live instance, not from the channel's stored attributes.
    return ai_vqe_cfg(AiChn, cfg);
}

// The echo canceller's far end: the output channel the attributes named.
s32 link_aec(s32 AiDevId, s32 AiChn)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // Echo cancellation and echo reference frames exclude each other; the reference frame enable
    // makes the reverse check.
    if (chn->bAecRefEnable) {
        MPI_TRACE("Aec do not support open when aec reference frame is enable, ai chn:%d\n", AiChn);
        return DU_ERR_AI_NOT_SUPPORT;
    }
    // The output device and channel are the ones stored on the channel, checked the same way as an
    // explicit reference frame request.
    if (s32 ret = check_ao(chn->s32AoDev, chn->s32AoChn))
        return ret;
    AI_AEC_LINK_S link = {(u32)chn->s32AoDev, (u32)chn->s32AoChn};
    if (s32 ret = ai_ioctl(AiChn, AI_LINK_AEC_CTRL, &link)) {
        MPI_TRACE("Ai dev: %d, enable aec fail, ai chn:%d\n", AiDevId, AiChn);
        return ret;
    }
    // The miss count starts again from zero only after the driver accepted the link.
    chn->u32AecMissCnt = 0;
    return 0;
}

} // namespace

// ---- the instance --------------------------------------------------------------------------------

const AudioStageUnit<UPVQE_CFG_S> g_stAiStage = {
    DU_ID_AI,
    "AiDev",
    [](s32 AiChn) -> bool { return s_stMpiAiChn[AiChn].bVqeCfg || s_stMpiAiChn[AiChn].bResmpEnable; },
    [](s32, s32 AiChn, UPVQE_CFG_S *cfg) { return ai_vqe_cfg(AiChn, cfg); },
    DU_DUZ_AI_GetPubAttr,
    ai_vqe_replace,
};

s32 ai_vqe_cfg(s32 AiChn, UPVQE_CFG_S *pstCfg)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // Either a configuration or resampling must be present, and an instance must exist, since a
    // failed rebuild can leave the flags set with no handle.
    if ((!chn->bVqeCfg && !chn->bResmpEnable) || !chn->pVqeHandle) {
        MPI_TRACE("AI chn %d is not config vqe and resmp!\n", AiChn);
        return DU_ERR_AI_NOT_PERM;
    }
    if (s32 ret = DU_UPVQE_GetConfig(chn->pVqeHandle, pstCfg)) {
        MPI_TRACE("Ai dev: %d, ai chn:%d, get vqe attr fail, s32Ret: 0x%x.\n", 0, AiChn, ret);
        return DU_ERR_AI_VQE_ERR;
    }
    return 0;
}

void ai_vqe_destroy(s32 AiChn)
{
    // Both copies of the handle are cleared so neither the channel nor the encoder's thread keeps
    // a destroyed instance.
    DU_UPVQE_Destroy(s_stMpiAiChn[AiChn].pVqeHandle);
    s_stMpiAiChn[AiChn].pVqeHandle = nullptr;
    g_astVqeState[AiChn].pVqeHandle = nullptr;
}

s32 ai_vqe_replace(s32 AiChn, const UPVQE_CFG_S *pstCfg)
{
    // The old instance is destroyed and the new one stored under the state mutex, so the encoder's
    // thread never sees a freed handle. If creation fails, both handles remain null.
    MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
    ai_vqe_destroy(AiChn);
    UPVQE_INSTANCE_S *inst = nullptr;
    if (s32 ret = DU_UPVQE_Create(&inst, pstCfg))
        return ret;
    s_stMpiAiChn[AiChn].pVqeHandle = inst;
    g_astVqeState[AiChn].pVqeHandle = inst;
    return 0;
}

// With rebuild true and an instance present, the instance is rebuilt at the device rate and the
// pool freed inside that rebuild; otherwise only the pool is freed. Both flags are cleared only
// after these steps succeed.
s32 ai_resmp_off(s32 AiDevId, s32 AiChn, bool rebuild)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    const char *destroy_msg = "failed to destroy Resmp VB pool for AiDev%d AiChn%d!\n";
    s32 ret = 0;
    // Without an instance (a rebuild failed) there is nothing to take back.
    if (rebuild && chn->pVqeHandle) {
        // A failed rebuild leaves the channel without an instance, and without resampling.
        if (!audio_stage_off(g_stAiStage, {nullptr, kAiResmpFail, DU_ERR_AI_VQE_ERR}, AiDevId, AiChn, true, &ret,
                             [&](UPVQE_CFG_S &cfg) {
                                 // Input and output rates go back to the device rate before the
                                 // pool goes, so the rebuilt instance does not resample.
                                 if (s32 r = audio_stage_at_device_rate(g_stAiStage, AiDevId, &cfg))
                                     return r;
                                 return free_resmp_pool(AiDevId, AiChn, destroy_msg);
                             }))
            return ret;
    } else if (s32 r = free_resmp_pool(AiDevId, AiChn, destroy_msg)) {
        return r;
    }
    {
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        g_astVqeState[AiChn].bResmpEnable = DU_FALSE;
        g_astVqeState[AiChn].u32ResmpPoolId = VB_INVALID_POOLID;
    }
    chn->bResmpEnable = DU_FALSE;
    // This is the rebuild's result, or 0 when no rebuild ran.
    return ret;
}

s32 MPI_AI_GetVqeAttr(s32 AiDevId, s32 AiChn, UPVQE_CFG_S *pstVqeCfg)
{
    if (s32 ret = ai_chn_check(AiDevId, AiChn, !pstVqeCfg, __FUNCTION__))
        return ret;
    // The channel mutex is taken here by hand, as this entry point does not use a channel hold.
    MpiMutexGuard lock(&s_stMpiAiChn[AiChn].stMutex);
    return ai_vqe_cfg(AiChn, pstVqeCfg);
}

// ---- resampling --------------------------------------------------------------------------------

s32 DU_DUZ_AI_EnableReSmp(s32 AiDevId, s32 AiChn, u32 enOutSampleRate)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__, AudioChnNeeds::enabled);
    if (chn.ret)
        return chn.ret;
    // A second enable with the same output rate succeeds without change; a different rate needs a
    // disable first.
    if (chn->bResmpEnable) {
        if (chn->stResmpInfo.enOutSampleRate == enOutSampleRate)
            return 0;
        MPI_TRACE("Resmp has been enabled but the resamplerate:%d not the same as before:%d.\n", enOutSampleRate,
                  chn->stResmpInfo.enOutSampleRate);
        return DU_ERR_AI_NOT_PERM;
    }
    AIO_ATTR_S attr;
    s32 ret = 0;
    // The rate must be one of the nine in the table; the device rate itself is refused just below.
    if (std::find(std::begin(kResmpRates), std::end(kResmpRates), enOutSampleRate) == std::end(kResmpRates)) {
        MPI_TRACE("enOutSampleRate:%d is invalid\n", enOutSampleRate);
        ret = DU_ERR_AI_ILLEGAL_PARAM;
    } else if (DU_DUZ_AI_GetPubAttr(AiDevId, &attr) != 0) {
        ret = DU_ERR_AI_NOT_CONFIG;
    } else if (attr.enSamplerate == enOutSampleRate) {
        MPI_TRACE("enInSampleRate is same as enOutSampleRate, it's not allowed.\n");
        ret = DU_ERR_AI_NOT_PERM;
    } else {
        // The shared device check rejects stereo, a channel the device lacks and 8-bit samples,
        // with the messages given.
        ret = audio_check_device(g_stAiStage, AiDevId, AiChn, &attr,
                                 {nullptr, "resample don't support stereo!\n",
                                  "enable resample fail,Aidev%d don't have chn%d\n", "resample don't support 8 bit!\n"});
    }
    if (ret != 0) {
        MPI_TRACE("Resmp attr check failed!\n");
        return ret;
    }
    // The record takes the device's points per frame and rate as its input, so for a 16000 device
    // asked for 48000, the input rate is 16000 and the output rate is 48000.
    AI_RESMP_INFO_S info = {attr.u32PtNumPerFrm, attr.enSamplerate, enOutSampleRate};
    if (s32 r = resmp_apply(AiDevId, AiChn, info)) {
        MPI_TRACE("Ai Resmp enable failed!\n");
        return r;
    }
    // The driver's status gets 1 for enabled followed by the same three values as the record.
    ai_resmp_status(AiChn, {1, info.u32PtNumPerFrm, info.enInSampleRate, info.enOutSampleRate});
    return 0;
}

s32 DU_DUZ_AI_DisableReSmp(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__, AudioChnNeeds::enabled);
    if (chn.ret)
        return chn.ret;
    // Disabling when resampling is off still succeeds and still sends the cleared status.
    if (chn->bResmpEnable)
        if (s32 ret = ai_resmp_off(AiDevId, AiChn, true))
            return ret;
    ai_resmp_status(AiChn, {});
    return 0;
}

// ---- enhancement switches --------------------------------------------------------------------

s32 DU_DUZ_AI_EnableVqe(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__, AudioChnNeeds::enabled);
    if (chn.ret)
        return chn.ret;
    if (chn->bVqeEnable)
        return 0;
    const AudioVqeOn<UPVQE_CFG_S> how = {
        "AI chn %d is not config vqe attr!\n",
        {"AiDev: %d haven't set attr!\n", "vqe don't support stereo!\n", "enable vqe fail, Aidev%d don't have chn%d\n",
         "vqe don't support 8 bit!\n"},
        &UPVQE_CFG_S::s32InSampleRate,
        "vqe's sample rate in:%d and device's sample rate:%d must be same!\n",
        kAiVqeFail,
        DU_ERR_AI_VQE_ERR,
    };
    UPVQE_CFG_S on = {};
    // The instance is rebuilt with the channel's open switches turned on; when echo cancellation
    // is among them the output channel is linked as part of that step, so a link failure fails the
    // enable.
    s32 ret = audio_vqe_on(g_stAiStage, how, AiDevId, AiChn, chn->bVqeCfg, &on, [&](UPVQE_CFG_S &cfg) {
        put_switches(chn, &cfg, true);
        return cfg.bAecOn ? link_aec(AiDevId, AiChn) : 0;
    });
    // Only the enhancement error clears the stored configuration, and a link made before the
    // failure is undone; other errors return with the configuration kept.
    if (ret == DU_ERR_AI_VQE_ERR) {
        if (on.bAecOn) // nothing will cancel echo now
            ai_ioctl(AiChn, AI_UNLINK_AEC_CTRL, nullptr);
        chn->bVqeCfg = DU_FALSE;
    }
    if (ret != 0)
        return ret;
    {
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        g_astVqeState[AiChn].bVqeEnable = DU_TRUE;
    }
    chn->bVqeEnable = DU_TRUE;
    // The record is built from the configuration the rebuild used, not from the channel's stored
    // attributes.
    send_vqe_enabled(AiChn, on);
    return 0;
}

s32 DU_DUZ_AI_DisableVqe(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    if (!chn->bVqeEnable)
        return 0;
    // The echo link is dropped before the rebuild; if the driver refuses, nothing else changes.
    if (chn->bAecOpen) {
        if (s32 ret = ai_ioctl(AiChn, AI_UNLINK_AEC_CTRL, nullptr)) {
            MPI_TRACE("Ai dev: %d, disable aec fail, ai chn:%d\n", AiDevId, AiChn);
            return ret;
        }
    }
    s32 ret;
    // The rebuild runs only when an instance exists; it keeps the configuration with all nine
    // switches off, so resampling can continue without enhancement.
    if (!audio_stage_off(g_stAiStage, {nullptr, kAiVqeFail, DU_ERR_AI_VQE_ERR}, AiDevId, AiChn, chn->pVqeHandle, &ret,
                         [&](UPVQE_CFG_S &cfg) {
                             put_switches(chn, &cfg, false);
                             return 0;
                         }))
        return ret;
    {
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        g_astVqeState[AiChn].bVqeEnable = DU_FALSE;
    }
    chn->bVqeEnable = DU_FALSE;
    // The driver is told only after both state copies are cleared.
    ai_send_vqe_disabled(AiChn);
    return ret;
}

// ---- attribute read-back -----------------------------------------------------------------------

s32 DU_DUZ_AI_GetVqeAttr(s32 AiDevId, s32 AiChn, AI_VQE_ATTR_S *pstVqeConfig)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, !pstVqeConfig, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    UPVQE_CFG_S cfg;
    // Kind 1 accepts only a configuration from the normal setter, or resampling alone.
    if (s32 ret = read_back(AiDevId, AiChn, 1, "AI chn %d isn't config vqe by  DU_DUZ_AI_SetVqeAttr!\n", &cfg))
        return ret;
    MPI_AI_VQETOAI(&cfg, pstVqeConfig);
    // The on flags are overwritten from the channel's open flags, not taken from the instance, so
    // they report what was asked for.
    ai_normal_switches(chn, *pstVqeConfig, [](const u32 &open, u32 &on) { on = open; });
    return 0;
}

s32 DU_DUZ_AI_GetHiFiVqeAttr(s32 AiDevId, s32 AiChn, AI_HIFIVQE_ATTR_S *pstHiFiVqeConfig)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, !pstHiFiVqeConfig, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    UPVQE_CFG_S cfg;
    if (s32 ret = read_back(AiDevId, AiChn, 3, "AI chn %d isn't config vqe by  DU_DUZ_AI_SetHiFiVqeAttr!\n", &cfg))
        return ret;
    AI_HIFIVQE_ATTR_S &a = *pstHiFiVqeConfig;
    // The mask is built only from the five HiFi switches' open flags; the other four switches are
    // not reported.
    a.u32OpenMask = (chn->bHpfOpen ? AI_HIFIVQE_MASK_HPF : 0) | (chn->bRnrOpen ? AI_HIFIVQE_MASK_RNR : 0) |
                    (chn->bHdrOpen ? AI_HIFIVQE_MASK_HDR : 0) | (chn->bAvcOpen ? AI_HIFIVQE_MASK_AVC : 0) |
                    (chn->bPeqOpen ? AI_HIFIVQE_MASK_PEQ : 0);
    ai_copy_hifi_settings(cfg, a);
    return 0;
}

namespace {

// The fields the normal attributes and a configuration share by name.
template <class From, class To> void copy_named(const From &f, To &t)
{
    // Fields that exist under one name on only one side, such as the AVC and PEQ switches, are
    // left as they were in the destination.
    t.bHpfOn = f.bHpfOn;
    t.bAecOn = f.bAecOn;
    t.bAnrOn = f.bAnrOn;
    t.bRnrOn = f.bRnrOn;
    t.bAgcOn = f.bAgcOn;
    t.bEqOn = f.bEqOn;
    t.bHdrOn = f.bHdrOn;
    audio_copy_general(f, t);
    audio_copy_speech(f, t);
    t.stAecCfg = f.stAecCfg;
    t.stRnrCfg = f.stRnrCfg;
    t.stHdrCfg = f.stHdrCfg;
}

} // namespace

// Both conversions share one field list, so a field added to it moves in both directions.
s32 MPI_AI_AITOVQE(const AI_VQE_ATTR_S *pstAiVqe, UPVQE_CFG_S *pstVqeCfg)
{
    if (!pstAiVqe || !pstVqeCfg)
        return DU_ERR_AI_NULL_PTR;
    copy_named(*pstAiVqe, *pstVqeCfg);
    return 0;
}

s32 MPI_AI_VQETOAI(const UPVQE_CFG_S *pstVqeCfg, AI_VQE_ATTR_S *pstAiVqe)
{
    if (!pstAiVqe || !pstVqeCfg)
        return DU_ERR_AI_NULL_PTR;
    copy_named(*pstVqeCfg, *pstAiVqe);
    return 0;
}

// ---- volume and reference frames ------------------------------------------------------------

s32 DU_DUZ_AI_SetVqeVolume(s32 AiDevId, s32 AiChn, s32 s32VolumeDb)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    // The volume range is -20 to 10 dB inclusive.
    if (s32VolumeDb < -20 || s32VolumeDb > 10) {
        MPI_TRACE("s32VolumeDb %d is illegal!\n", s32VolumeDb);
        return DU_ERR_AI_ILLEGAL_PARAM;
    }
    // A stored configuration alone is not enough; the enhancement must be enabled and have a live
    // instance.
    if (!chn->bVqeEnable || !chn->pVqeHandle) {
        MPI_TRACE("AI chn %d is not config vqe!\n", AiChn);
        return DU_ERR_AI_NOT_PERM;
    }
    {
        // The encoder's thread may be running the instance.
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        // The instance is changed before the driver is told; if the driver call fails, the
        // instance keeps the new volume.
        if (DU_UPVQE_SetVolume(chn->pVqeHandle, s32VolumeDb) != 0) {
            MPI_TRACE("AI chn %d set vqe volume failed!\n", AiChn);
            return DU_ERR_AI_VQE_ERR;
        }
    }
    return ai_ioctl(AiChn, AI_SET_VQE_VOLUME_CTRL, &s32VolumeDb);
}

s32 DU_DUZ_AI_GetVqeVolume(s32 AiDevId, s32 AiChn, s32 *ps32VolumeDb)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, !ps32VolumeDb, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    if (!chn->bVqeEnable || !chn->pVqeHandle) {
        MPI_TRACE("AI chn %d is not config vqe!\n", AiChn);
        return DU_ERR_AI_NOT_PERM;
    }
    // The value is read from the instance, not from what was last sent to the driver.
    if (DU_UPVQE_GetVolume(chn->pVqeHandle, ps32VolumeDb) != 0) {
        MPI_TRACE("AI chn %d get vqe volume failed!\n", AiChn);
        return DU_ERR_AI_VQE_ERR;
    }
    return 0;
}

s32 DU_DUZ_AI_EnableAecRefFrame(s32 AiDevId, s32 AiChn, s32 AoDevId, s32 AoChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    if (s32 ret = check_ao(AoDevId, AoChn))
        return ret;
    // The refusal applies only while echo cancellation is both open and enabled; link_aec makes
    // the reverse check.
    if (chn->bVqeEnable && chn->bAecOpen) {
        MPI_TRACE("This mpi do not support when aec open. chn:%d\n", AiChn);
        return DU_ERR_AI_NOT_SUPPORT;
    }
    AIO_ATTR_S attr;
    if (DU_DUZ_AI_GetPubAttr(AiDevId, &attr) != 0)
        return DU_ERR_AI_NOT_CONFIG;
    // Sound mode 0 is the only one accepted; every other mode is reported as stereo.
    if (attr.enSoundmode != 0) {
        MPI_TRACE("AecRefFrame don't support stereo!\n");
        return DU_ERR_AI_ILLEGAL_PARAM;
    }
    AI_AEC_LINK_S link = {(u32)AoDevId, (u32)AoChn};
    if (s32 ret = ai_ioctl(AiChn, AI_ENABLE_AECREF_CTRL, &link)) {
        MPI_TRACE("aec init fail, ai chn:%d\n", AiChn);
        return ret;
    }
    // The flag is set only after the driver accepted the link, so a failed enable leaves echo
    // cancellation free to start.
    chn->bAecRefEnable = DU_TRUE;
    return 0;
}

s32 DU_DUZ_AI_DisableAecRefFrame(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    if (chn->bAecRefEnable) {
        // The driver's result is ignored and the flag is cleared regardless, so disable always
        // succeeds for a valid channel.
        ai_ioctl(AiChn, AI_DISABLE_AECREF_CTRL, nullptr);
        chn->bAecRefEnable = DU_FALSE;
    }
    return 0;
}
