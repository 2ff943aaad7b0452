// Audio input unit.
#include "mpi/audio/ai/mpi_ai.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "board/board.h"
#include "mpi/audio/ai/ai_chn.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/common/refusal_run.h"
#include "mpi/video/vb/mpi_vb.h"

// The channel records that the unit's public calls work on. A call holds an entry for its scope
// through ai_chn_hold, and DU_DUZ_AI_GetFrame holds the entry's stMutex for each pulled frame.
MPI_AI_CHN_S s_stMpiAiChn[AIO_MAX_CHN_NUM];
// Each entry has its own mutex, separate from the channel's, and that mutex is the encoder step's
// lock. DU_DUZ_AI_DisableChn takes it while it destroys the instance and clears bVqeEnable.
AI_VQE_STATE_S g_astVqeState[AIO_MAX_CHN_NUM];

namespace {

// A channel's dumps of pulled frames.
struct AI_SAVE_FILE_S {
    AUDIO_SAVE_FILE_INFO_S stSaveFileInfo; // refreshed from the driver on every frame
    // Opened by dump_frame on the first frame once dumping is configured. Closed when dumping goes
    // off, when the size limit is reached, at disable and at exit.
    AUDIO_DUMP_S stDump;
};

// One node descriptor per channel. Device-wide calls and the codec gain calls all use entry 0.
s32 g_s32AiFd[AIO_MAX_CHN_NUM] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Set only after every mutex is initialised. A second Init, or an Exit before any Init, returns 0
// without doing anything.
u32 s_bAiInit = DU_FALSE;
MPI_AI_DEV_S s_stMpiAiDev;
AI_SAVE_FILE_S s_astAiSaveFile[AIO_MAX_CHN_NUM];

// Every request of the unit, told by its name once a run of refusals.
RefusalRun g_stAiRefused;

// Passed to every audio_node_open and audio_ioctl of the unit, so all of them share the one
// refusal tracker above.
const AUDIO_NODE_S g_stAiNode = {"/dev/ai", AI_BIND_CHN_CTRL, DU_ID_AI, AUDIO_OPEN_MSG_TRACE, "open /dev/ai failed!\n",
                                 false, &g_stAiRefused};

} // namespace

bool ai_started(void) { return s_bAiInit; }
const MPI_AI_DEV_S &ai_dev_record(void) { return s_stMpiAiDev; }
const MPI_AI_CHN_S &ai_chn_record(s32 AiChn)
{
    // The index is only asserted here, not returned as an error, so callers must pass a channel
    // that has already been checked.
    MPI_ASSERT((u32)AiChn < AIO_MAX_CHN_NUM);
    return s_stMpiAiChn[AiChn];
}

s32 MPI_AI_Init(void)
{
    // Once Init has succeeded, calling it again changes nothing. If a mutex fails to initialise,
    // s_bAiInit stays false, so the next call redoes every channel from the start.
    if (s_bAiInit)
        return 0;
    memset(&s_stMpiAiDev, 0, sizeof s_stMpiAiDev);
    s_stMpiAiDev.u32PoolId = VB_INVALID_POOLID; // no frame pool mapped yet
    for (u32 i = 0; i < AIO_MAX_CHN_NUM; i++) {
        MPI_AI_CHN_S *chn = &s_stMpiAiChn[i];
        memset(chn, 0, sizeof *chn);
        // The channel record and its published state start with the same pool id.
        chn->u32ResmpPoolId = 0xFFFFFFFFu;
        chn->s32AoDev = -1;
        chn->s32AoChn = -1;
        memset(&g_astVqeState[i], 0, sizeof g_astVqeState[i]);
        g_astVqeState[i].u32ResmpPoolId = 0xFFFFFFFFu;
        // On failure -1 is returned while earlier channels' mutexes are already initialised.
        if (pthread_mutex_init(&chn->stMutex, nullptr) != 0 ||
            pthread_mutex_init(&g_astVqeState[i].stMutex, nullptr) != 0)
            return -1;
    }
    s_bAiInit = DU_TRUE;
    return 0;
}

s32 MPI_AI_Exit(void)
{
    if (!s_bAiInit)
        return 0;
    // Every channel is walked whether it is enabled or not.
    for (u32 i = 0; i < AIO_MAX_CHN_NUM; i++) {
        MPI_AI_CHN_S *chn = &s_stMpiAiChn[i];
        // A channel still enabled would lose its work buffer and its
        // enhancement instance with the record.
        free(chn->pWorkBuf);
        DU_UPVQE_Destroy(chn->pVqeHandle);
        audio_dump_close(&s_astAiSaveFile[i].stDump);
        pthread_mutex_destroy(&chn->stMutex);
        pthread_mutex_destroy(&g_astVqeState[i].stMutex);
        // The record is zeroed after its mutexes are destroyed, so a later Init starts from a
        // blank record.
        memset(chn, 0, sizeof *chn);
    }
    s_bAiInit = DU_FALSE;
    return 0;
}

// ---- the device and its channels -------------------------------------------------------------

namespace {

s32 ai_check_dev(s32 AiDevId, const char *func)
{
    // The cast to u32 turns a negative id into a large value, so one comparison rejects both ends;
    // for example, -1 becomes 0xFFFFFFFF.
    if ((u32)AiDevId >= AI_DEV_MAX_NUM) {
        MPI_TRACE_PREFIX(func, __LINE__);
        fprintf(stderr, "ai dev %d is invalid\n", AiDevId);
        return DU_ERR_AI_INVALID_DEVID;
    }
    return 0;
}

// Device calls use channel 0's node.
s32 ai_dev_enter(s32 AiDevId, bool null_ptr, const char *func)
{
    if (s32 ret = ai_check_dev(AiDevId, func))
        return ret;
    // null_ptr is the caller's verdict, not a pointer. When true, the call is refused after the
    // device check and before the node is opened.
    if (null_ptr)
        return DU_ERR_AI_NULL_PTR;
    return audio_node_open(&g_s32AiFd[0], &g_stAiNode, 0, func);
}

// A device setting the driver takes as a word, after the node is open:
// above `max` it is refused with `msg`.
s32 ai_dev_set_ranged(s32 AiDevId, unsigned long request, u32 value, u32 max, const char *msg, const char *func)
{
    if (s32 ret = ai_dev_enter(AiDevId, false, func))
        return ret;
    // The range is checked only after the node is open. For example, SetTrackMode(8) opens the
    // node and is then refused because 8 is above 7.
    if (value > max) {
        MPI_TRACE_PREFIX(func, __LINE__);
        fprintf(stderr, msg, value);
        return DU_ERR_AI_ILLEGAL_PARAM;
    }
    // The driver receives the address of this local copy of the value.
    return ai_ioctl(0, request, &value);
}

// Frames come from a pool by physical address.
s32 ai_map_track(AUDIO_FRAME_S *frame, u32 track)
{
    return DU_DUZ_VB_GetBlkVirAddr(frame->u32PoolId[track], frame->u32PhyAddr[track], &frame->pVirAddr[track]);
}

} // namespace

s32 ai_chn_check(s32 AiDevId, s32 AiChn, bool null_ptr, const char *func)
{
    if (s32 ret = ai_check_dev(AiDevId, func))
        return ret;
    if ((u32)AiChn >= AIO_MAX_CHN_NUM) {
        MPI_TRACE_PREFIX(func, __LINE__);
        fprintf(stderr, "ai chnid %d is invalid\n", AiChn);
        return DU_ERR_AI_INVALID_CHNID;
    }
    // The pointer verdict comes last, so a bad device or channel id is reported ahead of a null
    // pointer.
    return null_ptr ? DU_ERR_AI_NULL_PTR : 0;
}

s32 ai_chn_enter(s32 AiDevId, s32 AiChn, bool null_ptr, const char *func)
{
    if (s32 ret = ai_chn_check(AiDevId, AiChn, null_ptr, func))
        return ret;
    // Each channel opens its own descriptor slot.
    return audio_node_open(&g_s32AiFd[AiChn], &g_stAiNode, AiChn, func);
}

AiChnHold ai_chn_hold(s32 AiDevId, s32 AiChn, bool null_ptr, const char *func, AudioChnNeeds needs)
{
    static constexpr AudioChnUnit unit = {"AI chn %d is not enable\n", DU_ERR_AI_NOT_ENABLED};
    // The unit record supplies the message and code used when `needs` asks for an enabled channel
    // that is not enabled.
    return AiChnHold(ai_chn_enter(AiDevId, AiChn, null_ptr, func), s_stMpiAiChn, AiChn, needs, unit, func);
}

s32 ai_ioctl(s32 AiChn, unsigned long request, void *arg)
{
    return audio_ioctl(&g_stAiNode, g_s32AiFd[AiChn], AiChn, request, arg);
}

s32 ai_state_notice(s32 AiChn, unsigned long request, void *rec, const char *what)
{
    // The driver's code is traced and returned. DU_DUZ_AI_DisableChn ignores it for both notices
    // it sends.
    s32 ret = ai_ioctl(AiChn, request, rec);
    if (ret != 0)
        MPI_TRACE("ai chn %d: the driver did not take the %s (%#x)\n", AiChn, what, ret);
    return ret;
}

s32 ai_call(const char *func, s32 AiDevId, s32 AiChn, unsigned long request, void *arg, bool needs_arg)
{
    // needs_arg && !arg makes a null argument an error only for requests that carry one.
    // ClrPubAttr passes false with nullptr.
    if (s32 ret = ai_chn_enter(AiDevId, AiChn, needs_arg && !arg, func))
        return ret;
    return ai_ioctl(AiChn, request, arg);
}

void ai_send_vqe_disabled(s32 AiChn)
{
    u8 rec[AI_VQE_STATUS_LEN] = {};
    u32 rate = 96001, aec_word = 2;
    memcpy(rec + 44, &rate, 4);
    memcpy(rec + 72, &aec_word, 4);
    // Only ai_state_notice reports the driver's answer; nothing is returned to the caller.
    ai_state_notice(AiChn, AI_VQE_STATUS_CTRL, rec, "enhancement state");
}

s32 DU_DUZ_AI_SetPubAttr(s32 AiDevId, const AIO_ATTR_S *pstAttr)
{
    return ai_call(__FUNCTION__, AiDevId, 0, AI_SET_PUBATTR_CTRL, const_cast<AIO_ATTR_S *>(pstAttr), true);
}

s32 DU_DUZ_AI_GetPubAttr(s32 AiDevId, AIO_ATTR_S *pstAttr)
{
    return ai_call(__FUNCTION__, AiDevId, 0, AI_GET_PUBATTR_CTRL, pstAttr, true);
}

s32 DU_DUZ_AI_ClrPubAttr(s32 AiDevId) { return ai_call(__FUNCTION__, AiDevId, 0, AI_CLR_PUBATTR_CTRL, nullptr, false); }

s32 DU_DUZ_AI_Enable(s32 AiDevId)
{
    if (s32 ret = ai_dev_enter(AiDevId, false, __FUNCTION__))
        return ret;
    if (s32 ret = ai_ioctl(0, AI_ENABLE_CTRL, nullptr))
        return ret;
    u32 pool = VB_INVALID_POOLID;
    if (s32 ret = ai_ioctl(0, AI_GET_POOLID_CTRL, &pool))
        return ret;
    // The id is recorded before the map is attempted. DU_DUZ_AI_Disable unmaps whatever id is
    // recorded here.
    s_stMpiAiDev.u32PoolId = pool;
    return DU_DUZ_VB_MmapPool(pool);
}

s32 DU_DUZ_AI_Disable(s32 AiDevId)
{
    if (s32 ret = ai_dev_enter(AiDevId, false, __FUNCTION__))
        return ret;
    // Only a mapping this unit made is given back; the driver keeps the
    // device while blocks of its pool are still held.
    if (s_stMpiAiDev.u32PoolId != VB_INVALID_POOLID) {
        // On an unmap failure the id stays recorded and the driver is not disabled, so a later
        // Disable tries the unmap again.
        if (s32 ret = DU_DUZ_VB_MunmapPool(s_stMpiAiDev.u32PoolId))
            return ret;
        s_stMpiAiDev.u32PoolId = VB_INVALID_POOLID;
    }
    return ai_ioctl(0, AI_DISABLE_CTRL, nullptr);
}

s32 DU_DUZ_AI_EnableChn(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    // An enabled channel returns 0 without asking the driver again.
    if (chn->bEnable)
        return 0;
    if (s32 ret = ai_ioctl(AiChn, AI_ENABLE_CHN_CTRL, nullptr))
        return ret;
    // The work buffer receives a copy of each pulled frame in process_frame. bEnable is set only
    // after this allocation succeeds.
    chn->pWorkBuf = malloc(AI_WORK_BUF_SIZE);
    if (!chn->pWorkBuf) {
        MPI_TRACE("ai chn malloc cachbuff err.\n");
        return DU_ERR_AI_NOMEM;
    }
    chn->bEnable = DU_TRUE;
    return 0;
}

s32 DU_DUZ_AI_DisableChn(s32 AiDevId, s32 AiChn)
{
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, false, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    if (!chn->bEnable)
        return 0;
    // The instance goes below, so resampling only gives its pool back.
    if (chn->bResmpEnable)
        if (s32 ret = ai_resmp_off(AiDevId, AiChn, false))
            return ret;
    // Sent zeroed on every disable, whatever bResmpEnable was. The result is not checked.
    ai_resmp_status(AiChn, {});
    // A channel the driver keeps linked stays enabled and whole, so that the
    // next disable asks again instead of passing for done.
    if (s32 ret = ai_ioctl(AiChn, AI_UNLINK_AEC_CTRL, nullptr))
        return ret;
    // From here on, a failure returns with bEnable already false.
    chn->bEnable = DU_FALSE;
    {
        // The instance is destroyed under the published state's mutex, so the encoder's step,
        // which locks the same mutex, sees either the old instance or none.
        MpiMutexGuard vqe(&g_astVqeState[AiChn].stMutex);
        ai_vqe_destroy(AiChn);
        g_astVqeState[AiChn].bVqeEnable = DU_FALSE;
        chn->bVqeCfg = chn->bVqeEnable = DU_FALSE;
        chn->enVqeCfgType = 0;
    }
    ai_send_vqe_disabled(AiChn);
    // The work buffer goes before AI_DISABLE_CHN is sent. If that request is refused, the buffer
    // is already freed and the pointer is null.
    free(chn->pWorkBuf);
    chn->pWorkBuf = nullptr;
    if (s32 ret = ai_ioctl(AiChn, AI_DISABLE_CHN_CTRL, nullptr))
        return ret;
    // The dumps are closed only after the driver has accepted the disable.
    audio_dump_close(&s_astAiSaveFile[AiChn].stDump);
    return 0;
}

namespace {

// What a pulled frame's processing ends in: delivered, or a code with the
// driver's frame (or the resampled block) given back.
enum class Pull { done, failed, retry };

// The output samples of a resampled frame: n = ceil(points x out / in).
u32 resmp_points(const AI_RESMP_INFO_S &r)
{
    // The product is taken in 64 bits so that points times rate cannot overflow. Adding in-1
    // rounds up: 100 points from 48000 to 44100 gives (4410000+47999)/48000 = 92.
    return (u32)(((u64)r.u32PtNumPerFrm * r.enOutSampleRate + r.enInSampleRate - 1) / r.enInSampleRate);
}

// The channel's dump files of pulled frames (channel mutex held).
s32 dump_frame(s32 AiChn, const AUDIO_FRAME_S &in, const AUDIO_FRAME_S &out, const AEC_REF_FRAME_S *ref)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    AI_SAVE_FILE_S *save = &s_astAiSaveFile[AiChn];
    AUDIO_SAVE_FILE_INFO_S &info = save->stSaveFileInfo;
    // Dumping needs both the driver's save-file config and enhancement on. Otherwise any open
    // files are closed and the frame passes without a dump.
    if (!info.bCfg || !chn->bVqeEnable) {
        audio_dump_close(&save->stDump);
        return 0;
    }
    if (!save->stDump.bFileOpen) {
        AIO_ATTR_S attr;
        // File names need the device rate. A failed attribute read skips this frame's dump without
        // an error and retries on the next frame.
        if (DU_DUZ_AI_GetPubAttr(0, &attr) != 0)
            return 0;
        // With resampling on, the output file is named by the resampler's rate, for example 48000
        // / 1000 gives 48K. Without it, the device rate is used.
        u32 out_khz = (chn->bResmpEnable ? chn->stResmpInfo.enOutSampleRate : attr.enSamplerate) / 1000;
        char sin[600], rin[600], sou[600];
        snprintf(sin, sizeof sin, "%s/Sin_AiDev%d_Chn%d_%dK_%s.pcm", info.aFilePath, 0, AiChn,
                 attr.enSamplerate / 1000, info.aFileName);
        snprintf(rin, sizeof rin, "%s/Rin_AiDev%d_Chn%d_%dK_%s.pcm", info.aFilePath, 0, AiChn,
                 attr.enSamplerate / 1000, info.aFileName);
        snprintf(sou, sizeof sou, "%s/Sou_AiDev%d_Chn%d_%dK_%s.pcm", info.aFilePath, 0, AiChn, out_khz,
                 info.aFileName);
        const char *paths[AUDIO_DUMP_BUTT] = {sin, sou, rin};
        if (!audio_dump_open(&save->stDump, paths)) {
            printf("[Func]:%s [Line]:%d [Info]:DevId:%d, AiChn:%d, File: InFilePath/OutFilePath/RefFilePath open "
                   "failed!Please check your Filepath!\n",
                   __FUNCTION__, __LINE__, 0, AiChn);
            return 0;
        }
    }
    // u32FileSize is in KB, so 2 gives a limit of 2048 bytes for each file.
    const u32 limit = info.u32FileSize * 1024;
    // The input dump reads pWorkBuf, which process_frame filled with the frame before enhancement.
    audio_dump_write(&save->stDump, AUDIO_DUMP_SIN, chn->pWorkBuf, in.u32Len, limit);
    audio_dump_write(&save->stDump, AUDIO_DUMP_SOU, out.pVirAddr[0], out.u32Len, limit);
    // The reference is dumped only when AEC is open and the caller's copy is valid.
    if (chn->bAecOpen && ref && ref->bValid)
        audio_dump_write(&save->stDump, AUDIO_DUMP_RIN, ref->stRefFrame.pVirAddr[0], in.u32Len, limit);
    // Once the files are full, the driver's config is set to off with size 1 and the files are
    // closed. If the driver refuses, its code is returned and the files stay open.
    if (audio_dump_full(&save->stDump, limit)) {
        info.u32FileSize = 1;
        info.bCfg = DU_FALSE;
        if (s32 ret = ai_ioctl(AiChn, AI_SET_SAVEFILE_CTRL, &info))
            return ret;
        audio_dump_close(&save->stDump);
    }
    return 0;
}

// An 8192-byte block of the channel's resampling pool for a frame above the
// device rate, in place of the driver's frame, which goes back at once.
s32 take_resmp_block(s32 AiChn, AI_FRAME_REC_S *rec, AUDIO_FRAME_S *out)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    u32 pool = chn->u32ResmpPoolId;
    // Called only when the output rate is above the input rate, so resmp_points gives more output
    // points than the driver's frame holds.
    u32 block = DU_DUZ_VB_GetBlock(pool, AI_RESMP_POOL_BLK_SIZE, nullptr);
    if (block == VB_INVALID_HANDLE) {
        MPI_TRACE("get a resmp vb failed!\n");
        return -1;
    }
    u32 phys = DU_DUZ_VB_Handle2PhysAddr(block);
    void *virt = nullptr;
    // A physical address of 0 counts as a failure, and the block goes back before -1 is returned.
    if (phys == 0 || DU_DUZ_VB_GetBlkVirAddr(pool, phys, &virt) != 0) {
        DU_DUZ_VB_ReleaseBlock(block);
        MPI_TRACE(phys == 0 ? "get resmp vb physical addr failed!\n" : "get resmp vb virtual addr failed!\n");
        return -1;
    }
    u32 valid = rec->stRefFrm.bValid;
    rec->stRefFrm.bValid = DU_FALSE; // the caller's copy of the reference stays with the caller
    // Asked twice: a frame the driver keeps holds its block until the
    // channel goes. Told once a run of them.
    static RefusalRun s_refused[AIO_MAX_CHN_NUM];
    const s32 s32Ret = ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, rec);
    const bool tell = s_refused[AiChn].tell(s32Ret != DU_SUCCESS);
    // The second release is sent only when the first one was refused.
    const s32 again = s32Ret == DU_SUCCESS ? DU_SUCCESS : ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, rec);
    if (tell)
        MPI_TRACE("ai chn %d: the driver refused its frame back (%#x): %s\n", AiChn, s32Ret,
                  again == DU_SUCCESS ? "taken at the second asking" : "its block stays out");
    // The reference flag is restored so the record again describes what the caller holds.
    rec->stRefFrm.bValid = valid;
    // Only track 0 is replaced, since process_frame refuses stereo before it calls here.
    out->pVirAddr[0] = virt;
    out->u32PhyAddr[0] = phys;
    out->u32PoolId[0] = pool;
    return 0;
}

// Runs a pulled frame through the channel's instance (channel mutex held):
// steps 7 to 12 of a pull. `*code` is what the call returns.
Pull process_frame(s32 AiChn, AI_FRAME_REC_S *rec, AUDIO_FRAME_S *pstFrm, AEC_REF_FRAME_S *pstAecFrm, s32 *code)
{
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    AUDIO_FRAME_S &frm = rec->stFrm;
    u32 n = 0;
    if (chn->bResmpEnable) {
        // The point count is checked before the frame is touched, so a bad rate fails with -1 and
        // the driver's frame still held.
        n = resmp_points(chn->stResmpInfo);
        if (n == 0 || n > MAX_AI_POINT_NUM) {
            MPI_TRACE("PointNum after ai resample is:%d, it's biger than MAX_AI_POINT_NUM:%d, or smaller than 0\n", n,
                      MAX_AI_POINT_NUM);
            *code = -1;
            return Pull::failed;
        }
    }
    const bool aec = chn->bVqeEnable && chn->bAecOpen;
    if (aec) {
        if (!pstAecFrm) {
            *code = DU_ERR_AI_NULL_PTR;
            return Pull::failed;
        }
        // With a depth of 3, misses 1 to 3 return done with code 0 and the unprocessed frame
        // already copied into *pstFrm. The 4th miss resets the count and fails with NOT_PERM. A
        // failed parameter read also fails at once.
        if (rec->stRefFrm.bValid != 1) {
            // The caller holds the frame unprocessed while references may still come.
            u32 missed = ++chn->u32AecMissCnt;
            AI_CHN_PARAM_S param = {};
            if (ai_ioctl(AiChn, AI_GET_CHNPARAM_CTRL, &param) == 0 && missed <= param.u32FrmDepth) {
                *code = 0;
                return Pull::done;
            }
            chn->u32AecMissCnt = 0;
            *code = DU_ERR_AI_NOT_PERM;
            return Pull::failed;
        }
    }
    // The chain takes 16-bit samples; 8-bit devices are refused when
    // resampling or enhancement is switched on.
    if (frm.enBitwidth != 1 || frm.u32Len > AI_WORK_BUF_SIZE) {
        *code = DU_ERR_AI_NOT_SUPPORT;
        return Pull::failed;
    }
    memcpy(chn->pWorkBuf, frm.pVirAddr[0], frm.u32Len);
    // bEnabled frames are 16-bit here, so 640 bytes give 320 points.
    const u32 in_points = frm.u32Len >> frm.enBitwidth;
    s16 *ref = rec->stRefFrm.bValid == 1 ? static_cast<s16 *>(rec->stRefFrm.stRefFrame.pVirAddr[0]) : nullptr;
    // On retry the driver's frame is still held, and DU_DUZ_AI_GetFrame releases it because u32Len
    // is still nonzero.
    s32 ret = DU_UPVQE_WriteFrame(chn->pVqeHandle, static_cast<s16 *>(chn->pWorkBuf), ref, (s32)in_points);
    if (ret != 0) {
        MPI_TRACE("DU_UPVQE_WriteFrame failed, s32Ret:0x%x.!\n", DU_ERR_AI_VQE_ERR);
        *code = DU_ERR_AI_VQE_ERR;
        return Pull::retry;
    }

    // The output starts as the driver's frame. Unless a higher output rate takes a pool block,
    // ReadFrame writes over the driver's frame memory in place.
    AUDIO_FRAME_S out = frm;
    u32 capacity = in_points;
    bool own_block = false; // the output lies in a block of the resampling pool
    if (chn->bResmpEnable) {
        s32 r = 0;
        if (frm.enSoundmode == 1) {
            MPI_TRACE("can't do resample for stereo!\n");
            r = DU_ERR_AI_NOT_SUPPORT;
        } else if (chn->stResmpInfo.enOutSampleRate > chn->stResmpInfo.enInSampleRate) {
            r = take_resmp_block(AiChn, rec, &out);
            own_block = r == 0;
        }
        if (r != 0) {
            MPI_TRACE("MPI_AI_GetReSmpVb failed, s32Ret:0x%x.!\n", r);
            *code = r;
            return Pull::retry;
        }
        // The read may return up to the resampled count instead of the input count.
        capacity = n;
    }
    s32 got = DU_UPVQE_ReadFrame(chn->pVqeHandle, static_cast<s16 *>(out.pVirAddr[0]), (s32)capacity, 1);
    // Both 0 and -1 from ReadFrame count as failure.
    if (got == 0 || got == -1) {
        if (own_block) { // the driver's frame went back already: the block goes instead
            DU_DUZ_AI_ReleaseFrame(0, AiChn, &out, nullptr);
            // u32Len is zeroed so that GetFrame does not release the driver's frame a second time;
            // take_resmp_block already gave it back.
            rec->stFrm.u32Len = 0;
        }
        *code = DU_ERR_AI_VQE_ERR;
        return Pull::retry;
    }
    // The length is derived from the points read, for example 92 points of 16-bit samples give 184
    // bytes.
    out.u32Len = (u32)got << out.enBitwidth;
    *pstFrm = out;
    if (aec && pstAecFrm)
        pstAecFrm->u32RefFlag = 0;
    *code = dump_frame(AiChn, frm, out, pstAecFrm);
    // On a dump error the output goes back here, and the code reaches the caller through
    // Pull::done without a frame.
    if (*code != 0) {
        // The frame stays the caller's only when the call succeeds.
        if (own_block)
            DU_DUZ_AI_ReleaseFrame(0, AiChn, &out, nullptr);
        else
            ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, rec);
        return Pull::done;
    }
    return Pull::done;
}

} // namespace

s32 DU_DUZ_AI_GetFrame(s32 AiDevId, s32 AiChn, AUDIO_FRAME_S *pstFrm, AEC_REF_FRAME_S *pstAecFrm, s32 s32MilliSec)
{
    // The pointer is checked before the timeout, and the node is opened only after both checks
    // pass.
    if (s32 ret = ai_chn_check(AiDevId, AiChn, !pstFrm, __FUNCTION__))
        return ret;
    // -1 waits without limit. Any other value below -1 is refused.
    if (s32MilliSec < -1) {
        MPI_TRACE("s32MilliSec(%d) can not be lower than -1.\n", s32MilliSec);
        return DU_ERR_AI_ILLEGAL_PARAM;
    }
    if (s32 ret = audio_node_open(&g_s32AiFd[AiChn], &g_stAiNode, AiChn, __FUNCTION__))
        return ret;
    MPI_AI_CHN_S *chn = &s_stMpiAiChn[AiChn];
    // The loop repeats only for a retry while waiting without limit. Every other outcome returns.
    for (;;) {
        AI_GET_FRAME_REQ_S req;
        memset(&req, 0, sizeof req);
        req.s32MilliSec = s32MilliSec;
        // A refused pull holds no frame, so nothing is released.
        if (s32 ret = ai_ioctl(AiChn, AI_GET_FRAME_CTRL, &req)) {
            MPI_TRACE("get ai frame error!\n");
            return ret;
        }
        AI_FRAME_REC_S &rec = req.stRec;
        // The channel mutex is held from here to the end of the iteration.
        MpiMutexGuard lock(&chn->stMutex);
        // The dump config is read again for every frame. A refusal releases the frame and returns.
        if (s32 ret = ai_ioctl(AiChn, AI_GET_SAVEFILE_CTRL, &s_astAiSaveFile[AiChn].stSaveFileInfo)) {
            MPI_TRACE("get ai dumpfile cfg error!\n");
            ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, &rec);
            return ret;
        }
        u32 tracks = rec.stFrm.enSoundmode == 1 ? 2 : 1;
        for (u32 t = 0; t < tracks; t++) {
            s32 ret = ai_map_track(&rec.stFrm, t);
            if (ret == 0 && rec.stRefFrm.bValid == 1)
                ret = ai_map_track(&rec.stRefFrm.stRefFrame, t);
            // If either the frame or its reference cannot be mapped, the driver's frame goes back.
            if (ret) {
                ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, &rec);
                return ret;
            }
        }
        *pstFrm = rec.stFrm;
        if (pstAecFrm) {
            // The caller's reference is marked invalid unless the driver sent one.
            pstAecFrm->bValid = DU_FALSE;
            if (rec.stRefFrm.bValid == 1)
                *pstAecFrm = rec.stRefFrm;
        }
        // With neither enhancement nor resampling on, or with no instance, the mapped frame is
        // returned as the driver sent it.
        if ((!chn->bVqeEnable && !chn->bResmpEnable) || !chn->pVqeHandle)
            return 0;
        s32 code = 0;
        Pull how = process_frame(AiChn, &rec, pstFrm, pstAecFrm, &code);
        if (how == Pull::done)
            return code;
        if (rec.stFrm.u32Len != 0) // not given back yet
            ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, &rec);
        // A caller that waits without limit never sees a frame that could
        // not be processed: the next one is tried.
        if (how == Pull::failed || s32MilliSec != -1)
            return code;
    }
}

// The record is rebuilt from the caller's copies. Without a reference, bValid is false, so only
// the frame goes back.
s32 DU_DUZ_AI_ReleaseFrame(s32 AiDevId, s32 AiChn, const AUDIO_FRAME_S *pstFrm, const AEC_REF_FRAME_S *pstAecFrm)
{
    if (s32 ret = ai_chn_enter(AiDevId, AiChn, !pstFrm, __FUNCTION__))
        return ret;
    AI_FRAME_REC_S rec;
    memset(&rec, 0, sizeof rec);
    rec.stFrm = *pstFrm;
    if (pstAecFrm)
        rec.stRefFrm = *pstAecFrm;
    else
        rec.stRefFrm.bValid = DU_FALSE;
    return ai_ioctl(AiChn, AI_RELEASE_FRAME_CTRL, &rec);
}

s32 DU_DUZ_AI_SetChnParam(s32 AiDevId, s32 AiChn, const AI_CHN_PARAM_S *pstChnParam)
{
    return ai_call(__FUNCTION__, AiDevId, AiChn, AI_SET_CHNPARAM_CTRL, const_cast<AI_CHN_PARAM_S *>(pstChnParam), true);
}

s32 DU_DUZ_AI_GetChnParam(s32 AiDevId, s32 AiChn, AI_CHN_PARAM_S *pstChnParam)
{
    return ai_call(__FUNCTION__, AiDevId, AiChn, AI_GET_CHNPARAM_CTRL, pstChnParam, true);
}

// ---- device controls --------------------------------------------------------------------------

s32 DU_DUZ_AI_SetTrackMode(s32 AiDevId, u32 enTrackMode)
{
    // Track modes above 7 are refused.
    return ai_dev_set_ranged(AiDevId, AI_SET_TRACKMODE_CTRL, enTrackMode, 7, "illegal param: enTrackMode(%d)!\n",
                             __FUNCTION__);
}

s32 DU_DUZ_AI_GetTrackMode(s32 AiDevId, u32 *penTrackMode)
{
    return ai_call(__FUNCTION__, AiDevId, 0, AI_GET_TRACKMODE_CTRL, penTrackMode, true);
}

s32 DU_DUZ_AI_SetClkDir(s32 AiDevId, u32 enClkDir)
{
    // Only 0 and 1 are accepted.
    return ai_dev_set_ranged(AiDevId, AI_SET_CLKDIR_CTRL, enClkDir, 1, "illegal param: enClkDir(%d)!\n", __FUNCTION__);
}

s32 DU_DUZ_AI_GetClkDir(s32 AiDevId, u32 *penClkDir)
{
    return ai_call(__FUNCTION__, AiDevId, 0, AI_GET_CLKDIR_CTRL, penClkDir, true);
}

s32 DU_DUZ_AI_SetAcodecGain(u32 u32Gain)
{
    // No device or pointer check is made; the gain goes through channel 0's node.
    if (s32 ret = audio_node_open(&g_s32AiFd[0], &g_stAiNode, 0, __FUNCTION__))
        return ret;
    return ai_ioctl(0, AI_SET_CODEC_GAIN_CTRL, &u32Gain);
}

s32 DU_DUZ_AI_GetAcodecGain(u32 *pu32Gain)
{
    // The pointer is checked before the node is opened.
    if (!pu32Gain)
        return DU_ERR_AI_NULL_PTR;
    if (s32 ret = audio_node_open(&g_s32AiFd[0], &g_stAiNode, 0, __FUNCTION__))
        return ret;
    return ai_ioctl(0, AI_GET_CODEC_GAIN_CTRL, pu32Gain);
}

s32 DU_DUZ_AI_SaveFile(s32 AiDevId, s32 AiChn, const AUDIO_SAVE_FILE_INFO_S *pstSaveFileInfo)
{
    // The channel is held for the call, so the driver request runs under the channel's hold.
    AiChnHold chn = ai_chn_hold(AiDevId, AiChn, !pstSaveFileInfo, __FUNCTION__);
    if (chn.ret)
        return chn.ret;
    return ai_ioctl(AiChn, AI_SET_SAVEFILE_CTRL, const_cast<AUDIO_SAVE_FILE_INFO_S *>(pstSaveFileInfo));
}

s32 DU_DUZ_AI_GetFd(s32 AiDevId, s32 AiChn)
{
    // The same s32 carries either an error code from the checks or the channel's descriptor.
    if (s32 ret = ai_chn_enter(AiDevId, AiChn, false, __FUNCTION__))
        return ret;
    return g_s32AiFd[AiChn];
}

// Always uses device 0.
s32 DU_DUZ_AI_GetFileHandle(s32 AiChn) { return DU_DUZ_AI_GetFd(0, AiChn); }
