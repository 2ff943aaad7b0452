// Audio encoder unit.
#include "mpi/audio/aenc/mpi_aenc.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <pthread.h>

#include "board/board.h"
#include "mpi/audio/aenc/aenc_chn.h"
#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/audio/comm/audio_cirbuf.h"
#include "mpi/audio/voice/audio_voice_adp.h"
#include "mpi/common/refusal_run.h"
#include "mpi/common/mpi_steps.h"

// Keeps the audio encoder's state: a registry of encoders under one mutex, and per-channel
// records, each with its own mutex and device descriptor. Creating a channel checks the
// attributes, then runs the ordered steps in kCreateSteps. Those steps find the registered
// encoder, ask the kernel about the payload, open the encoder, allocate the stream buffer and
// share it with the kernel, then allocate the circular buffer, the kernel channel and the staging
// buffers. After creation a per-channel thread running aenc_get_proc is started; destruction stops
// it before undoing the steps. Getting and releasing a stream moves the read head and read tail
// words in the buffer's control block by one slot. MPI_AENC_Init must run before any channel call.
s32 g_s32AencFd[AENC_MAX_CHN_NUM] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Makes MPI_AENC_Init and MPI_AENC_Exit do nothing when repeated.
u32 s_bAencInit = DU_FALSE;
AENC_CHN_S g_stAenc[AENC_MAX_CHN_NUM];
// The encoder registry: entries whose enType is AENC_FREE_PAYLOAD are free; the count and the
// table are changed only under stMutex.
AENC_ENCODER_CTX_S s_stEncoderCtx;

namespace {

// The unit's requests told by their name once a run of refusals; those
// asked at one place, which says what the refusal costs, are told there.
RefusalRun g_stAencRefused;
// Requests whose refusals are reported by name through g_stAencRefused; the others report at the
// place they are issued.
constexpr unsigned long kAencCallerTold[] = {
    AENC_GET_FRAME_CTRL,     AENC_RELEASE_FRAME_CTRL, AENC_UPDATE_WRTAIL_CTRL, AENC_WRTAIL_DONE_CTRL,
    AENC_GET_SAVEFILE_CTRL,  AENC_DBG_INFO_CTRL,      AENC_STRMBUF_DEINIT_CTRL, AENC_DESTROY_CHN_CTRL,
};

} // namespace

// Describes the device to audio_node_open and audio_ioctl, including the refusal run and the list
// of requests named above.
const AUDIO_NODE_S g_stAencNode = {"/dev/aenc", AENC_BIND_CHN_CTRL, DU_ID_AENC, AUDIO_OPEN_MSG_PUTS,
                                   "open aenc dev fail", true, &g_stAencRefused, kAencCallerTold,
                                   std::size(kAencCallerTold)};

namespace {

void reset_dbg_info(AENC_DBG_INFO_S *info)
{
    // The counters are zeroed first, then the G.726 rate and ADPCM type get defaults that
    // set_codec_words overrides for those payload types.
    memset(info, 0, sizeof *info);
    info->u32G726Rate = 8;
    info->u32AdpcmType = 3;
}

// One allocation that cirbuf_init_tracks splits into tracks of AENC_CIRBUF_SIZE; free_cir_buf
// releases it through track 0's address.
constexpr u32 kCirBufBlock = 2 * AENC_CIRBUF_SIZE;

// The samples a frame of the payload type may hold; true when any is fine.
bool pt_num_ok(u32 type, const void *attr, u32 n)
{
    // Accepts 80, 160, 240, 320 and 480; 400 passes the range and modulo tests but is excluded
    // explicitly.
    auto multiple_of_80 = [](u32 v) { return v >= 80 && v <= 480 && v % 80 == 0 && v != 400; };
    switch (type) {
    case 19: // G.711 A-law
    case 20: // G.711 u-law
    case PT_G726:
        return multiple_of_80(n);
    case PT_ADPCMA:
        // The first u32 of the payload attribute selects the odd counts; any other value falls
        // back to the multiples of 80.
        if (*static_cast<const u32 *>(attr) == 1)
            return n == 81 || n == 161 || n == 241 || n == 321 || n == 481;
        return multiple_of_80(n);
    case 37:
        return n == 512 || n == 1024 || n == 2048;
    case 1001:
        return n == 160;
    case 1003:
        return n == 320;
    case 43:
        return n == 1152;
    default:
        // Payload types not listed accept any sample count.
        return true;
    }
}

// pValue is checked first because pt_num_ok dereferences it for ADPCM. The payload type must be
// below 1004, and the buffer must hold 2 to 50 packets.
s32 aenc_check_attr(const AENC_CHANNEL_CFG_S *pstAttr)
{
    if (!pstAttr->pValue)
        return DU_ERR_AENC_NULL_PTR;
    if (pstAttr->enType >= 1004) {
        MPI_TRACE("invalid payload type\n");
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    if (pstAttr->u32BufSize < 2 || pstAttr->u32BufSize > 50) {
        MPI_TRACE("invalid u32BufSize(%d)\n", pstAttr->u32BufSize);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    if (!pt_num_ok(pstAttr->enType, pstAttr->pValue, pstAttr->u32PtNumPerFrm)) {
        MPI_TRACE("invalid u32PtNumPerFrm(%d)\n", pstAttr->u32PtNumPerFrm);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    return 0;
}

// The stream buffer: a control block, then u32BufSize slots of u32CbPackLen
// bytes, each a packet header and the packet.
s32 MPI_AENC_StrmBufInit(s32 AeChn, AENC_CHN_S *chn, u32 u32MaxFrmLen, u32 u32BufSize)
{
    // Each slot holds a header plus the encoder's largest frame, rounded up to 64 bytes. For
    // example, if they add to 336, the slot is 384; with u32BufSize 10 the data area is 3840 and
    // the whole buffer is AENC_CB_LEN + 3840.
    chn->u32CbPackLen = (u32MaxFrmLen + sizeof(AENC_STREAM_HEADER_S) + 63) & ~63u;
    chn->u32DataLen = u32BufSize * chn->u32CbPackLen;
    chn->u32CbLen = AENC_CB_LEN;
    chn->u32StrmLen = AENC_CB_LEN + chn->u32DataLen;
    char name[32];
    snprintf(name, sizeof name, "AENC(%d)StrmBuf", AeChn);
    if (audio_alloc(name, &chn->u32StrmPhyAddr, &chn->pStrmVirAddr, chn->u32StrmLen) != 0) {
        MPI_TRACE("alloc mmb fail, len:%d\n", chn->u32StrmLen);
        // Clearing the pointer makes free_strm_buf skip the release.
        chn->pStrmVirAddr = nullptr;
        return DU_ERR_AENC_NOMEM;
    }
    // The control block sits at the start of the buffer, and the data area follows it at
    // AENC_CB_LEN.
    chn->pCbAddr = chn->pStrmVirAddr;
    return 0;
}

void VALG_CB_Init(AENC_CHN_S *chn)
{
    VALG_CB_S cb;
    memset(&cb, 0, sizeof cb);
    // The block records the data area's physical address and the offsets of its read/write head
    // and tail words. It is copied into the shared block, so the kernel and aenc_cb_word see the
    // same layout.
    cb.u32PhyAddr = chn->u32StrmPhyAddr + AENC_CB_LEN;
    cb.u32RdHeadOfs = VALG_CB_RDHEAD_OFS;
    cb.u32RdTailOfs = VALG_CB_RDTAIL_OFS;
    cb.u32WrHeadOfs = VALG_CB_WRHEAD_OFS;
    cb.u32WrTailOfs = VALG_CB_WRTAIL_OFS;
    cb.u32DataOfs = AENC_CB_LEN;
    cb.u32DataLen = chn->u32DataLen;
    cb.u32CbPackLen = chn->u32CbPackLen;
    memcpy(chn->pCbAddr, &cb, sizeof cb);
}

void free_strm_buf(AENC_CHN_S *chn)
{
    // The virtual pointer, not the physical one, tells whether the buffer was allocated.
    if (chn->pStrmVirAddr)
        audio_free(chn->u32StrmPhyAddr);
    chn->pStrmVirAddr = nullptr;
    chn->pCbAddr = nullptr;
    // With the flag cleared, GetStream and ReleaseStream return DU_ERR_AENC_UNEXIST.
    chn->bStrmBufInit = DU_FALSE;
}

void free_cir_buf(AENC_CHN_S *chn)
{
    if (chn->astCirBuf[0].pVirAddr)
        audio_free(chn->astCirBuf[0].u32PhyAddr);
    memset(chn->astCirBuf, 0, sizeof chn->astCirBuf);
}

void free_stage_bufs(AENC_CHN_S *chn)
{
    for (u8 *&buf : chn->pu8StageBuf) {
        // free accepts null, so this also cleans up after a partial allocation.
        free(buf);
        buf = nullptr;
    }
}

// Back to a fresh channel; the mutex and thread fields stay.
void reset_chn(AENC_CHN_S *chn, s32 AeChn)
{
    // Run before the creation steps so that their undo, after a failure, finds only zeroed fields
    // and null pointers.
    chn->bStrmBufInit = DU_FALSE;
    chn->u32StrmPhyAddr = 0;
    chn->pStrmVirAddr = nullptr;
    chn->u32StrmLen = chn->u32CbLen = chn->u32CbPackLen = chn->u32DataLen = 0;
    chn->pCbAddr = nullptr;
    memset(&chn->stReadBuf, 0, sizeof chn->stReadBuf);
    memset(chn->astCirBuf, 0, sizeof chn->astCirBuf);
    chn->bKernelEnc = DU_FALSE;
    chn->pEncoder = nullptr;
    reset_dbg_info(&chn->stDbgInfo);
    chn->u32Seq = 0;
    chn->u32PtNumPerFrm = 0;
    chn->s32Handle = DU_INVALID_HANDLE;
    chn->s32ChnId = AeChn;
    chn->pVqeHandle = nullptr;
    chn->bVqeEnable = chn->bResmpEnable = DU_FALSE;
}

// ---- channel creation, one step at a time ------------------------------------------------------

// What the creation steps of one channel work on; the destruction runs
// their undo with the channel's registry slot and keeps its result in `ret`.
struct AencCreate {
    s32 AeChn;
    AENC_CHN_S *chn;
    const AENC_CHANNEL_CFG_S *attr;
    // The registry index of the encoder, -1 until find_encoder sets it; it becomes the channel's
    // s32Handle.
    s32 slot;
    const AENC_CODEC_ENTRY_S *entry;
    // Filled only by the undo functions; each keeps the first failure, which DestroyChn returns.
    s32 ret;
    const char *func; // the public call, for the messages of the undo
};

s32 find_encoder(AencCreate *c)
{
    // Linear scan; the first entry whose payload type matches wins.
    for (u32 i = 0; i < AENC_MAX_ENCODER_NUM; i++) {
        if (s_stEncoderCtx.astEncoder[i].enType == c->attr->enType) {
            c->slot = (s32)i;
            c->entry = &s_stEncoderCtx.astEncoder[i];
            return 0;
        }
    }
    MPI_TRACE("aenc chn:%d the payload type%d not registered\n", c->AeChn, c->attr->enType);
    return DU_ERR_AENC_ILLEGAL_PARAM;
}

// The kernel's word on the payload: whether it encodes it itself.
s32 query_payload(AencCreate *c)
{
    // The kernel fills bKernelEnc, which is stored on the channel.
    AENC_PAYLOAD_QUERY_S query = {c->attr->enType, 0, c->attr->u32BufSize, c->attr->pValue, 0};
    if (aenc_ioctl(c->AeChn, AENC_QUERY_PAYLOAD_CTRL, &query) != 0) {
        MPI_TRACE("aenc chn:%d the payload type%d invalid\n", c->AeChn, c->attr->enType);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    c->chn->bKernelEnc = query.bKernelEnc ? DU_TRUE : DU_FALSE;
    // A matching entry that reads as free means the encoder was unregistered.
    if (c->entry->enType == AENC_FREE_PAYLOAD) {
        MPI_TRACE_PREFIX(c->func, __LINE__);
        fprintf(stderr, "The encoder has been unregistered!\n");
        return DU_ERR_AENC_CODEC_ERR;
    }
    // The slot's packets must fit the unit's slots whatever the encoder says.
    if (c->entry->u32MaxFrmLen == 0 || c->entry->u32MaxFrmLen > AENC_CIRBUF_SIZE) {
        MPI_TRACE("aenc chn:%d the payload type%d invalid\n", c->AeChn, c->attr->enType);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    return 0;
}

s32 open_encoder(AencCreate *c)
{
    // On failure pEncoder is cleared, so nothing is left that close_encoder would close.
    if (s32 ret = c->entry->pfnOpenEncoder(c->attr->pValue, &c->chn->pEncoder)) {
        MPI_TRACE("aenc chn:%d open encoder failed!\n", c->AeChn);
        c->chn->pEncoder = nullptr;
        return ret;
    }
    return 0;
}

// The instance can't be closed without its operations once its encoder
// was unregistered: that is reported, and the rest still goes.
void close_encoder(AencCreate *c)
{
    // The entry is reached through the channel's handle at destruction, so it reads as free if the
    // encoder was unregistered meanwhile.
    if (c->entry->enType == AENC_FREE_PAYLOAD) {
        MPI_TRACE_PREFIX(c->func, __LINE__);
        fprintf(stderr, "The encoder has been unregistered!\n");
        c->ret = DU_ERR_AENC_CODEC_ERR;
    } else {
        c->entry->pfnCloseEncoder(c->chn->pEncoder);
    }
    c->chn->pEncoder = nullptr;
}

s32 alloc_strm_buf(AencCreate *c)
{
    if (MPI_AENC_StrmBufInit(c->AeChn, c->chn, c->entry->u32MaxFrmLen, c->attr->u32BufSize) != 0) {
        MPI_TRACE("aenc chn:%d stream buffer init failed!\n", c->AeChn);
        return DU_ERR_AENC_NOMEM;
    }
    VALG_CB_Init(c->chn);
    // Set only after the control block is written, because GetStream and ReleaseStream rely on it.
    c->chn->bStrmBufInit = DU_TRUE;
    return 0;
}

void undo_strm_buf(AencCreate *c) { free_strm_buf(c->chn); }

// The kernel takes the stream buffer; the unit reads packets from its data area.
s32 share_strm_buf(AencCreate *c)
{
    AENC_CHN_S *chn = c->chn;
    // The kernel learns the physical address, slot size, data length and control block length.
    AENC_STRMBUF_REQ_S buf = {chn->u32StrmPhyAddr, chn->u32CbPackLen, chn->u32DataLen, chn->u32CbLen};
    if (s32 ret = aenc_ioctl(c->AeChn, AENC_STRMBUF_INIT_CTRL, &buf)) {
        MPI_TRACE("aenc chn:%d read buffer init in kernel mode failed!\n", c->AeChn);
        return ret;
    }
    // The read view skips the control block, so stream offsets count from the first slot.
    chn->stReadBuf.u32PhyAddr = chn->u32StrmPhyAddr + AENC_CB_LEN;
    chn->stReadBuf.u32Len = chn->u32DataLen;
    chn->stReadBuf.pVirAddr = static_cast<u8 *>(chn->pStrmVirAddr) + AENC_CB_LEN;
    return 0;
}

void unshare_strm_buf(AencCreate *c)
{
    // The read view is cleared even if the kernel refuses the deinit, and the refusal is kept only
    // if no earlier undo failed.
    memset(&c->chn->stReadBuf, 0, sizeof c->chn->stReadBuf);
    s32 ret = aenc_ioctl(c->AeChn, AENC_STRMBUF_DEINIT_CTRL, nullptr);
    if (ret != 0) {
        MPI_TRACE_PREFIX(c->func, __LINE__);
        fprintf(stderr, "aenc chn:%d AENC_STRMBUF_DEINIT refused (%#x): the kernel keeps the channel's stream buffer\n",
                c->AeChn, ret);
    }
    if (c->ret == 0)
        c->ret = ret;
}

s32 alloc_cir_buf(AencCreate *c)
{
    char name[32];
    snprintf(name, sizeof name, "AENC(%d) CirBuf", c->AeChn);
    u32 phys = 0;
    void *virt = nullptr;
    if (audio_alloc(name, &phys, &virt, kCirBufBlock) != 0) {
        MPI_TRACE("aenc chn:%d alloc mmb fail, len:%d\n", c->AeChn, kCirBufBlock);
        return DU_ERR_AENC_NOMEM;
    }
    cirbuf_init_tracks(c->chn->astCirBuf, phys, virt, AENC_CIRBUF_SIZE);
    return 0;
}

void undo_cir_buf(AencCreate *c) { free_cir_buf(c->chn); }

s32 create_kernel_chn(AencCreate *c)
{
    // The ioctl takes a non-const argument; the attributes are passed as they are.
    auto *attr = const_cast<AENC_CHANNEL_CFG_S *>(c->attr);
    s32 ret = aenc_ioctl(c->AeChn, AENC_CREATE_CHN_CTRL, attr);
    // A leftover channel is destroyed and created once more; if that destroy is refused, the
    // original EXIST error is returned.
    if (ret == DU_ERR_AENC_EXIST) {
        // The unit has no such channel: it is one whose destruction the
        // kernel refused. Taken down now, then made anew.
        MPI_TRACE("aenc chn:%d the kernel kept the channel of an earlier destruction: destroyed again\n", c->AeChn);
        if (aenc_ioctl(c->AeChn, AENC_DESTROY_CHN_CTRL, nullptr) == 0)
            ret = aenc_ioctl(c->AeChn, AENC_CREATE_CHN_CTRL, attr);
    }
    if (ret) {
        MPI_TRACE("aenc chn:%d, create chn failed!\n", c->AeChn);
        return ret;
    }
    return 0;
}

// A channel the kernel keeps is reported: the next creation of it fails.
void destroy_kernel_chn(AencCreate *c)
{
    if (s32 ret = aenc_ioctl(c->AeChn, AENC_DESTROY_CHN_CTRL, nullptr)) {
        MPI_TRACE_PREFIX(c->func, __LINE__);
        fprintf(stderr, "aenc chn:%d AENC_DESTROY_CHN refused (%#x): the kernel did not destroy the channel\n",
                c->AeChn, ret);
        if (c->ret == 0)
            c->ret = ret;
    }
}

s32 alloc_stage_bufs(AencCreate *c)
{
    for (u8 *&buf : c->chn->pu8StageBuf)
        buf = static_cast<u8 *>(malloc(AENC_STAGE_BUF_SIZE));
    // The check shows two staging buffers; if either allocation failed, both are released.
    if (!c->chn->pu8StageBuf[0] || !c->chn->pu8StageBuf[1]) {
        free_stage_bufs(c->chn);
        MPI_TRACE("malloc err when create aenc chn!\n");
        return DU_ERR_AENC_NOMEM;
    }
    return 0;
}

void undo_stage_bufs(AencCreate *c) { free_stage_bufs(c->chn); }

// A failed step leaves the channel free, with what the steps before it made
// undone; the destruction undoes them all.
const mpi_step<AencCreate> kCreateSteps[] = {
    {nullptr, find_encoder, nullptr},
    {nullptr, query_payload, nullptr},
    {nullptr, open_encoder, close_encoder},
    {nullptr, alloc_strm_buf, undo_strm_buf},
    {nullptr, share_strm_buf, unshare_strm_buf},
    {nullptr, alloc_cir_buf, undo_cir_buf},
    {nullptr, create_kernel_chn, destroy_kernel_chn},
    {nullptr, alloc_stage_bufs, undo_stage_bufs},
};

// The channel's codec words in its counters: the G.726 rate and the ADPCM type.
void set_codec_words(AENC_CHN_S *chn, const AENC_CHANNEL_CFG_S *attr)
{
    // Only these two types store their attribute word; other types keep the defaults from
    // reset_dbg_info.
    if (attr->enType == PT_G726)
        chn->stDbgInfo.u32G726Rate = *static_cast<const u32 *>(attr->pValue);
    else if (attr->enType == PT_ADPCMA)
        chn->stDbgInfo.u32AdpcmType = *static_cast<const u32 *>(attr->pValue);
}

} // namespace

s32 aenc_chn_enter(s32 AeChn, const char *pszFunc)
{
    // The unsigned cast rejects negative ids too: -1 becomes 0xFFFFFFFF.
    if ((u32)AeChn >= AENC_MAX_CHN_NUM)
        return DU_ERR_AENC_INVALID_CHNID;
    // Opens the channel's device if needed; every public channel call goes through here first.
    return audio_node_open(&g_s32AencFd[AeChn], &g_stAencNode, AeChn, pszFunc);
}

s32 aenc_ioctl(s32 AeChn, unsigned long request, void *arg)
{
    // No bound check here; callers must have passed aenc_chn_enter.
    return audio_ioctl(&g_stAencNode, g_s32AencFd[AeChn], AeChn, request, arg);
}

void aenc_send_dbg(s32 AeChn)
{
    // Only the driver's copy of the counters is behind.
    static RefusalRun s_refused[AENC_MAX_CHN_NUM];
    const s32 ret = aenc_ioctl(AeChn, AENC_DBG_INFO_CTRL, &g_stAenc[AeChn].stDbgInfo);
    if (s_refused[AeChn].tell(ret != 0))
        fprintf(stderr, "aenc chn:%d AENC_DBG_INFO refused (%#x): the kernel did not take the channel's counters\n",
                AeChn, ret);
}

// Returns a word of the shared control block; volatile so each access goes to memory the kernel
// also uses.
volatile u32 *aenc_cb_word(const AENC_CHN_S *pstChn, u32 u32Offset)
{
    return reinterpret_cast<volatile u32 *>(static_cast<u8 *>(pstChn->pCbAddr) + u32Offset);
}

s32 MPI_AENC_Init(void)
{
    if (s_bAencInit)
        return 0;
    // Every registry entry is marked free so that find_encoder matches only registered encoders.
    memset(&s_stEncoderCtx, 0, sizeof s_stEncoderCtx);
    if (pthread_mutex_init(&s_stEncoderCtx.stMutex, nullptr) != 0)
        return DU_ERR_AENC_NOMEM;
    for (AENC_CODEC_ENTRY_S &entry : s_stEncoderCtx.astEncoder)
        entry.enType = AENC_FREE_PAYLOAD;
    DU_DUZ_AENC_VoiceInit();

    for (u32 i = 0; i < AENC_MAX_CHN_NUM; i++) {
        AENC_CHN_S *chn = &g_stAenc[i];
        memset(chn, 0, sizeof *chn);
        chn->s32Handle = DU_INVALID_HANDLE;
        // -1 until a channel is created, when reset_chn sets it to the channel id.
        chn->s32ChnId = -1;
        reset_dbg_info(&chn->stDbgInfo);
        if (pthread_mutex_init(&chn->stMutex, nullptr) != 0) {
            // If mutex i fails, mutexes i-1 down to 0 and the registry mutex are destroyed; for
            // example, failing at 3 destroys 2, 1 and 0.
            while (i-- > 0)
                pthread_mutex_destroy(&g_stAenc[i].stMutex);
            pthread_mutex_destroy(&s_stEncoderCtx.stMutex);
            return DU_ERR_AENC_NOMEM;
        }
    }
    s_bAencInit = DU_TRUE;
    return 0;
}

void MPI_AENC_Exit(void)
{
    // Created channels are destroyed before their mutexes go, because DestroyChn locks them.
    if (!s_bAencInit)
        return;
    for (s32 i = 0; i < (s32)AENC_MAX_CHN_NUM; i++) {
        // Only a created channel holds anything: one never used is not
        // opened and bound just to find that out (a refused bind would be
        // told for each of them).
        if (__atomic_load_n(&g_stAenc[i].bCreated, __ATOMIC_ACQUIRE))
            DU_DUZ_AENC_DestroyChn(i);
        pthread_mutex_destroy(&g_stAenc[i].stMutex);
    }
    pthread_mutex_destroy(&s_stEncoderCtx.stMutex);
    memset(&s_stEncoderCtx, 0, sizeof s_stEncoderCtx);
    s_bAencInit = DU_FALSE;
}

s32 DU_DUZ_AENC_RegeisterEncoder(s32 *ps32Handle, const AENC_CODEC_ENTRY_S *pstEncoder)
{
    // All three encoder operations are required, since creation, encoding and destruction call
    // them without a null check.
    if (!ps32Handle || !pstEncoder || !pstEncoder->pfnOpenEncoder || !pstEncoder->pfnEncodeFrm ||
        !pstEncoder->pfnCloseEncoder)
        return DU_ERR_AENC_NULL_PTR;
    MpiMutexGuard lock(&s_stEncoderCtx.stMutex);
    // The handle returned is the registry slot; a negative slot means the table is full.
    s32 slot = audio_registry_add(s_stEncoderCtx.astEncoder, &s_stEncoderCtx.u32EncoderNum, *pstEncoder, AENC_FREE_PAYLOAD);
    if (slot < 0)
        return DU_ERR_AENC_BUF_FULL;
    *ps32Handle = slot;
    return 0;
}

s32 DU_DUZ_AENC_UnRegisterEncoder(s32 s32Handle)
{
    // The range check comes before locking, so a bad handle never takes the registry mutex.
    if ((u32)s32Handle >= AENC_MAX_ENCODER_NUM)
        return DU_ERR_AENC_ILLEGAL_PARAM;
    MpiMutexGuard lock(&s_stEncoderCtx.stMutex);
    if (!audio_registry_remove(s_stEncoderCtx.astEncoder, &s_stEncoderCtx.u32EncoderNum, (u32)s32Handle, AENC_FREE_PAYLOAD))
        return DU_ERR_AENC_BUF_EMPTY;
    return 0;
}

s32 DU_DUZ_AENC_CreateChn(s32 AeChn, const AENC_CHANNEL_CFG_S *pstAttr)
{
    // The device is opened before pstAttr is checked, so a null pstAttr still opens it.
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    if (!pstAttr)
        return DU_ERR_AENC_NULL_PTR;
    AENC_CHN_S *chn = &g_stAenc[AeChn];
    MpiMutexGuard lock(&chn->stMutex);
    if (chn->bCreated) {
        MPI_TRACE("aenc chn:%d is exist!\n", AeChn);
        return DU_ERR_AENC_EXIST;
    }
    if (aenc_check_attr(pstAttr) != 0) {
        MPI_TRACE("aenc chn:%d attr is illegal!\n", AeChn);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    // Nothing is reset for a channel that exists or has bad attributes.
    reset_chn(chn, AeChn);
    AencCreate create = {AeChn, chn, pstAttr, -1, nullptr, 0, __FUNCTION__};
    if (s32 ret = mpi_steps_run(kCreateSteps, &create))
        return ret;
    // Fields are published only after every step has succeeded; a failed step leaves bCreated
    // false.
    chn->s32Handle = create.slot;
    chn->bCreated = DU_TRUE;
    chn->u32PtNumPerFrm = pstAttr->u32PtNumPerFrm;
    set_codec_words(chn, pstAttr);
    aenc_send_dbg(AeChn);

    // The thread is started only if none is running. bThreadRun is set before pthread_create, so
    // the new thread sees it true; on failure it is cleared, but the channel stays created.
    if (!__atomic_load_n(&chn->bThreadRun, __ATOMIC_ACQUIRE)) {
        chn->s32ChnId = AeChn;
        __atomic_store_n(&chn->bThreadRun, DU_TRUE, __ATOMIC_RELEASE);
        // The channel id travels as the pointer value itself, with no memory to free.
        if (pthread_create(&chn->stThreadId, nullptr, aenc_get_proc, reinterpret_cast<void *>((intptr_t)AeChn)) != 0) {
            __atomic_store_n(&chn->bThreadRun, DU_FALSE, __ATOMIC_RELEASE);
            return DU_ERR_AENC_NOTREADY; // the channel stays created
        }
    }
    return 0;
}

s32 DU_DUZ_AENC_DestroyChn(s32 AeChn)
{
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    AENC_CHN_S *chn = &g_stAenc[AeChn];
    {
        // Under the lock the channel is marked gone first, so concurrent calls return early. The
        // lock is then released so the thread can finish.
        MpiMutexGuard lock(&chn->stMutex);
        if (!chn->bCreated)
            return 0;
        chn->bCreated = DU_FALSE;
        chn->pVqeHandle = nullptr;
        chn->bVqeEnable = DU_FALSE;
    }
    // The thread, started last, goes first. It may be waiting for the mutex
    // in a send; it finds the channel gone.
    if (__atomic_load_n(&chn->bThreadRun, __ATOMIC_ACQUIRE)) {
        // Clearing bThreadRun asks aenc_get_proc to stop; the join waits for it before anything it
        // uses is freed.
        __atomic_store_n(&chn->bThreadRun, DU_FALSE, __ATOMIC_RELEASE);
        pthread_join(chn->stThreadId, nullptr);
    }

    MpiMutexGuard lock(&chn->stMutex);
    MPI_ASSERT(DU_INVALID_HANDLE != chn->s32Handle);
    // The encoder entry is found again through the handle, because the teardown has no attributes
    // to search by.
    AencCreate teardown = {AeChn, chn, nullptr, chn->s32Handle, &s_stEncoderCtx.astEncoder[chn->s32Handle], 0,
                           __FUNCTION__};
    mpi_steps_undo(kCreateSteps, &teardown);
    chn->s32Handle = DU_INVALID_HANDLE;
    audio_dump_close(&chn->stDump);
    // Returns 0, or the first refusal met while undoing.
    return teardown.ret;
}

s32 DU_DUZ_AENC_GetStream(s32 AeChn, AENC_STREAM_OUT_S *pstStream, s32 s32MilliSec)
{
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    if (!pstStream)
        return DU_ERR_AENC_NULL_PTR;
    // Only values below -1 are rejected; the value goes to the kernel unchanged.
    if (s32MilliSec < -1) {
        MPI_TRACE("param s32MilliSec = %d error\n", s32MilliSec);
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    pstStream->pStream = nullptr;
    AENC_GET_STREAM_REQ_S req;
    memset(&req, 0, sizeof req);
    req.s32MilliSec = s32MilliSec;
    // The kernel is asked without the channel lock, so a waiting call does not block the channel's
    // other calls.
    if (s32 ret = aenc_ioctl(AeChn, AENC_GET_STREAM_CTRL, &req))
        return ret;

    AENC_CHN_S *chn = &g_stAenc[AeChn];
    MpiMutexGuard lock(&chn->stMutex);
    if (!chn->bCreated || !chn->bStrmBufInit)
        return DU_ERR_AENC_UNEXIST;
    MPI_ASSERT(DU_NULL != chn->stReadBuf.pVirAddr);
    const AENC_STREAM_OUT_S &out = req.stStream;
    // The packet must lie in one slot of this channel's data area.
    u32 ofs = out.u32PhyAddr - chn->stReadBuf.u32PhyAddr;
    if (out.u32PhyAddr < chn->stReadBuf.u32PhyAddr || ofs >= chn->stReadBuf.u32Len ||
        ofs % chn->u32CbPackLen != sizeof(AENC_STREAM_HEADER_S) ||
        out.u32Len > chn->u32CbPackLen - sizeof(AENC_STREAM_HEADER_S))
        return DU_ERR_AENC_ILLEGAL_PARAM;
    pstStream->u32PhyAddr = out.u32PhyAddr;
    pstStream->u32Len = out.u32Len;
    pstStream->u64TimeStamp = out.u64TimeStamp;
    pstStream->u32Seq = out.u32Seq;
    pstStream->pStream = static_cast<u8 *>(chn->stReadBuf.pVirAddr) + ofs; // MPI_AENC_ReadBufPhy2Vir
    volatile u32 *head = aenc_cb_word(chn, VALG_CB_RDHEAD_OFS);
    // The head moves one slot and wraps at the data length. For example, with data length 3840,
    // head 3456 gives 3840, which wraps to 0.
    u32 next = *head + chn->u32CbPackLen;
    *head = next >= chn->u32DataLen ? next - chn->u32DataLen : next;
    return 0;
}

s32 DU_DUZ_AENC_ReleaseStream(s32 AeChn, const AENC_STREAM_OUT_S *pstStream)
{
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    if (!pstStream || !pstStream->pStream)
        return DU_ERR_AENC_NULL_PTR;
    AENC_CHN_S *chn = &g_stAenc[AeChn];
    MpiMutexGuard lock(&chn->stMutex);
    if (!chn->bCreated || !chn->bStrmBufInit)
        return DU_ERR_AENC_UNEXIST;
    volatile u32 *tail = aenc_cb_word(chn, VALG_CB_RDTAIL_OFS);
    // Only the oldest packet handed out may go back; none is out when the
    // tail has caught up with the head.
    if (pstStream->u32PhyAddr != chn->stReadBuf.u32PhyAddr + sizeof(AENC_STREAM_HEADER_S) + *tail ||
        *tail == *aenc_cb_word(chn, VALG_CB_RDHEAD_OFS)) {
        MPI_TRACE("please release stream in order.\n");
        return DU_ERR_AENC_ILLEGAL_PARAM;
    }
    // The kernel is told before the tail moves; if it refuses, the tail stays and the same stream
    // can be released again.
    if (s32 ret = aenc_ioctl(AeChn, AENC_RELEASE_STREAM_CTRL, const_cast<AENC_STREAM_OUT_S *>(pstStream)))
        return ret;
    // The tail advances and wraps the same way as the head in GetStream.
    u32 next = *tail + chn->u32CbPackLen;
    *tail = next >= chn->u32DataLen ? next - chn->u32DataLen : next;
    return 0;
}

s32 DU_DUZ_AENC_GetFd(s32 AeChn)
{
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    // After a successful enter this is the descriptor opened there; otherwise the error code is
    // returned instead.
    return g_s32AencFd[AeChn];
}

s32 DU_DUZ_AENC_SaveFile(s32 AeChn, const AUDIO_SAVE_FILE_INFO_S *pstSaveFileInfo)
{
    if (s32 ret = aenc_chn_enter(AeChn, __FUNCTION__))
        return ret;
    if (!pstSaveFileInfo)
        return DU_ERR_AENC_NULL_PTR;
    // The channel lock keeps this request from running alongside creation or destruction of the
    // channel.
    MpiMutexGuard lock(&g_stAenc[AeChn].stMutex);
    return aenc_ioctl(AeChn, AENC_SET_SAVEFILE_CTRL, const_cast<AUDIO_SAVE_FILE_INFO_S *>(pstSaveFileInfo));
}
