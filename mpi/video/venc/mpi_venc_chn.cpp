// The encoder unit's channels: the common call pattern, creation with the
// stream ring mapped twice over, reception, stream retrieval and release with
// their address translation, and the thin channel requests.
#include "mpi/video/venc/venc_call.h"
#include "mpi/video/venc/venc_requests.h"

#include "board/board.h"
#include "mpi/common/mpi_dev.h"
#include "mpi/common/mpi_steps.h"
#include "mpi/common/refusal_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/mman.h>

namespace {

// Each channel has a descriptor of its own, opened under the channel's mutex.
const mpi_dev_node kVencNode = {"/dev/venc", O_RDWR, VENC_BIND_CHN_CTRL, 0, true, true};
// The unit's one descriptor that maps the channels' stream rings.
const mpi_dev_node kVencMemNode = {"/dev/venc", O_RDWR | O_SYNC, 0, 0};

// The unit's refusals, a run for each channel and request.
RefusalRun g_stVencRefused;

} // namespace

// The caller chooses the descriptor. VeChn is used only to key refusal reports under kVencNode's
// path.
s32 venc_ioctl(s32 fd, VENC_CHN VeChn, unsigned long req, void *arg)
{
    const s32 ret = bd_ioctl(fd, req, arg);
    tell_refusal(g_stVencRefused, kVencNode.path, "venc", {"chn", VeChn}, req, ret);
    return ret;
}

// The channel number is checked, the unit is initialised (MPI_VENC_Init returns at once once
// done), and the channel's descriptor is opened and bound under its mutex. A bind failure returns
// NOTREADY without a message; other open failures print one.
s32 venc_chn_prepare(const char *func, VENC_CHN VeChn)
{
    if ((u32)VeChn >= VENC_MAX_CHN_NUM) {
        fprintf(stderr, "func:%s, chnid %d err,should in [0,VENC_MAX_CHN_NUM)\n", func, VeChn);
        return DU_ERR_VENC_INVALID_CHNID;
    }
    if (MPI_VENC_Init() != 0) {
        fprintf(stderr, "func:%s, sys not ready in line:%d\n", func, __LINE__);
        return DU_ERR_VENC_NOTREADY;
    }
    VENC_CHN_CTX_S &ctx = g_stMpiVencChn[VeChn];
    mpi_dev_result r = mpi_dev_open_locked(&ctx.stMutex, &ctx.s32Fd, kVencNode, (u32)VeChn);
    if (r.ok())
        return 0;
    if (r.step == MPI_DEV_BIND_FAILED)
        return DU_ERR_VENC_NOTREADY;
    venc_node_message(kVencNode.path, r);
    fprintf(stderr, "func:%s, Chn %d open err\n", func, VeChn);
    return DU_ERR_VENC_NOTREADY;
}

// Only a missing node and a node that is not a device get a message here; other failure steps
// print nothing.
void venc_node_message(const char *path, const mpi_dev_result &r)
{
    if (r.step == MPI_DEV_NO_NODE)
        fprintf(stderr, "Cannot identify '%s': %d, %s\n", path, r.err, strerror(r.err));
    else if (r.step == MPI_DEV_NOT_DEVICE)
        fprintf(stderr, "%s is no device\n", path);
}

bool venc_ptr_ok(const char *func, const void *p)
{
    if (p)
        return true;
    fprintf(stderr, "func:%s,NULL pointer detected\n", func);
    return false;
}

// Preparation comes before the null check, so a bad channel or unready unit is reported ahead of a
// null record.
s32 venc_call(const char *func, VENC_CHN VeChn, unsigned long req, const void *rec, bool check_null)
{
    if (s32 ret = venc_chn_prepare(func, VeChn))
        return ret;
    if (check_null && !venc_ptr_ok(func, rec))
        return DU_ERR_VENC_NULL_PTR;
    return venc_ioctl(g_stMpiVencChn[VeChn].s32Fd, VeChn, req, const_cast<void *>(rec));
}

// ---- address translation ------------------------------------------------------------------

u8 *VencVirt2User(VENC_CHN VeChn, u32 u32KernAddr)
{
    // The offset from the ring's kernel base is added to the user base. Example: kernel base
    // 0xC0100000 and a pack at 0xC0100040 give user base + 0x40.
    const VENC_CHN_CTX_S &ctx = g_stMpiVencChn[VeChn];
    return static_cast<u8 *>(ctx.pStrmBufUserAddr) + (u32)(u32KernAddr - ctx.u32StrmBufKernAddr);
}

u32 VencVirt2Phy(VENC_CHN VeChn, u32 u32KernAddr)
{
    const VENC_CHN_CTX_S &ctx = g_stMpiVencChn[VeChn];
    // The same offset from the kernel base is applied to the ring's physical base.
    return u32KernAddr - ctx.u32StrmBufKernAddr + ctx.u32StrmBufPhyAddr;
}

u32 VencUser2Virt(VENC_CHN VeChn, const u8 *pu8UserAddr)
{
    const VENC_CHN_CTX_S &ctx = g_stMpiVencChn[VeChn];
    // This is the inverse of VencVirt2User: the offset from the user base, added to the kernel
    // base.
    return (u32)(pu8UserAddr - static_cast<const u8 *>(ctx.pStrmBufUserAddr)) + ctx.u32StrmBufKernAddr;
}

namespace {

// The kernel address the driver reported for a pack, kept in the pointer
// field until translation.
u32 pack_kern_addr(const VENC_PACK_REC_S &pack) { return (u32)(uintptr_t)pack.pu8Data; }

// A pack the driver reports must lie in the channel's mapping: it starts in
// the ring and may run on into the second mapping of the ring's pages.
bool pack_in_ring(const VENC_CHN_CTX_S &ctx, const VENC_PACK_REC_S &pack)
{
    // The subtraction is unsigned, so an address below the ring wraps to a huge offset and fails
    // the `off < size` test.
    u32 off = pack_kern_addr(pack) - ctx.u32StrmBufKernAddr;
    // The mapping starts at the page base, so the ring's offset within its first page counts
    // toward the mapped length the pack may use.
    u32 page_off = ctx.u32StrmBufPhyAddr & (MPI_PAGE_SIZE - 1);
    return off < ctx.u32StrmBufSize && pack.u32Len <= ctx.u32StrmBufSize &&
           (u64)page_off + off + pack.u32Len <= 2ull * ctx.u32MapHalfLen;
}

void translate_to_user(VENC_CHN VeChn, VENC_STREAM_REC_S *pstStream, u32 *total)
{
    // Each pack loses VENC_STREAM_OFFSET bytes at its start: the length shrinks and both addresses
    // move forward by that amount. It must run only once per pack, and `total` sums the shortened
    // lengths.
    for (u32 k = 0; k < pstStream->u32PackNum; k++) {
        VENC_PACK_REC_S &pack = pstStream->pstPack[k];
        u32 kern = pack_kern_addr(pack);
        pack.u32Len -= VENC_STREAM_OFFSET;
        pack.u32PhyAddr = VencVirt2Phy(VeChn, kern) + VENC_STREAM_OFFSET;
        pack.pu8Data = VencVirt2User(VeChn, kern) + VENC_STREAM_OFFSET;
        if (total)
            *total += pack.u32Len;
    }
}

void translate_to_kernel(VENC_CHN VeChn, VENC_STREAM_REC_S *pstStream)
{
    for (u32 k = 0; k < pstStream->u32PackNum; k++) {
        VENC_PACK_REC_S &pack = pstStream->pstPack[k];
        // This is the exact inverse of translate_to_user, so the driver gets back the kernel
        // address and length it reported.
        pack.u32Len += VENC_STREAM_OFFSET;
        pack.pu8Data = reinterpret_cast<u8 *>((uintptr_t)(VencUser2Virt(VeChn, pack.pu8Data) - VENC_STREAM_OFFSET));
    }
}

} // namespace

// ---- channel lifecycle ----------------------------------------------------------------------

namespace {

// What a channel's creation works on.
struct VencCreate {
    // The channel number, used for requests and refusal reports.
    VENC_CHN chn;
    VENC_CHN_CTX_S *ctx;
    // The caller's record. take_ring_info reads the type and bByFrame from it; it is null during
    // teardown.
    const VENC_CHN_ATTR_REC_S *attr;
    // The copy of the record that is actually sent to the driver.
    VENC_CHN_ATTR_REC_S req;
};

s32 create_driver_chn(VencCreate *c) { return venc_ioctl(c->ctx->s32Fd, c->chn, VENC_CREATE_CHN_CTRL, &c->req); }
// Its status is used both as the undo of creation and by DU_DUZ_VENC_DestroyChn, which stops when
// the driver refuses.
s32 destroy_driver_chn(VencCreate *c) { return venc_ioctl(c->ctx->s32Fd, c->chn, VENC_DESTROY_CHN_CTRL, nullptr); }

// Where the driver put the ring; the channel's other fields start afresh.
s32 take_ring_info(VencCreate *c)
{
    VENC_CHN_CTX_S &ctx = *c->ctx;
    VENC_STRMBUF_INFO_REQ_S info;
    if (s32 ret = venc_ioctl(ctx.s32Fd, c->chn, VENC_GET_STRMBUF_INFO_CTRL, &info))
        return ret;
    ctx.u32StrmBufPhyAddr = info.u32PhyAddr;
    ctx.u32StrmBufKernAddr = info.u32KernAddr;
    ctx.u32StrmBufSize = info.u32BufSize;
    ctx.u32BufTag = info.u32BufTag;
    ctx.enType = (s32)c->attr->enType;
    ctx.bByFrame = c->attr->stVideo.bByFrame; // word 5, whatever the payload
    // These fields are reset so nothing from an earlier channel on this slot survives into the new
    // one.
    ctx.pStrmBufUserAddr = nullptr;
    ctx.bSliceTrans = 0;
    ctx.pu8WorkBuf = ctx.pu8WorkBuf2 = nullptr;
    ctx.pfnAvcDecInit = nullptr;
    ctx.pfnAvcDecDeinit = nullptr;
    ctx.pfnAvcDecTransCodeSlice = nullptr;
    // Nothing to map: the driver's answer is unusable.
    return info.u32BufSize == 0 ? DU_ERR_VENC_NOMEM : 0;
}

// Only the physical address and size are cleared; the kernel address and other fields stay as they
// were.
s32 forget_ring_info(VencCreate *c)
{
    c->ctx->u32StrmBufPhyAddr = 0;
    c->ctx->u32StrmBufSize = 0;
    return 0;
}

// The ring is mapped twice in a row, so a pack that wraps round its end
// reads as one piece.
s32 map_ring(VencCreate *c)
{
    VENC_CHN_CTX_S &ctx = *c->ctx;
    // The span is page-aligned. The mapping covers twice its length, and the user address adds the
    // ring's offset within the first page.
    MPI_SPAN_S span = mpi_span(ctx.u32StrmBufPhyAddr, ctx.u32StrmBufSize, MPI_PAGE_SIZE);
    // This is stored before mmap because unmap_ring must unmap exactly twice this length.
    ctx.u32MapHalfLen = span.u32Len;
    void *map = bd_mmap(nullptr, 2 * (size_t)span.u32Len, PROT_READ | PROT_WRITE, MAP_SHARED, s32VencMemFd,
                        span.u32Base);
    if (map == MAP_FAILED) {
        fprintf(stderr, "mmap err,page addr:%d u32PagePhy size:%d\n", (s32)span.u32Base, (s32)span.u32Len);
        return DU_ERR_VENC_NOMEM;
    }
    ctx.pMapBase = map;
    ctx.pStrmBufUserAddr = static_cast<u8 *>(map) + span.u32Offset;
    return 0;
}

// A null pMapBase skips munmap, so a second teardown does nothing harmful.
s32 unmap_ring(VencCreate *c)
{
    VENC_CHN_CTX_S &ctx = *c->ctx;
    if (ctx.pMapBase)
        bd_munmap(ctx.pMapBase, 2 * (size_t)ctx.u32MapHalfLen);
    ctx.pMapBase = nullptr;
    ctx.pStrmBufUserAddr = nullptr;
    return 0;
}

// A failing step undoes the ones before it. The destruction is the table
// run backwards, but for its first step: the driver is asked first.
const mpi_step<VencCreate, s32> kCreateSteps[] = {
    {nullptr, create_driver_chn, destroy_driver_chn},
    {nullptr, take_ring_info, forget_ring_info},
    {nullptr, map_ring, unmap_ring},
};

} // namespace

s32 DU_DUZ_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_REC_S *pstAttr)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!venc_ptr_ok(__FUNCTION__, pstAttr))
        return DU_ERR_VENC_NULL_PTR;
    VencCreate create = {VeChn, &g_stMpiVencChn[VeChn], pstAttr, {}};
    // Only the bytes before stRcAttr and stRcAttr itself are copied; anything after it stays zero
    // from the {} initialiser.
    memcpy(&create.req, pstAttr, offsetof(VENC_CHN_ATTR_REC_S, stRcAttr));
    memcpy(&create.req.stRcAttr, &pstAttr->stRcAttr, sizeof create.req.stRcAttr);

    // The shared mapping descriptor is opened after the checks and before any driver channel
    // exists, so its failure leaves nothing to undo.
    if (!mpi_dev_open(&s32VencMemFd, kVencMemNode).ok()) {
        fprintf(stderr, "func:%s line:%d,DU_DUZ_VENC_Open: open mem device failed\n", __FUNCTION__, __LINE__);
        return DU_ERR_VENC_NOTREADY;
    }
    return mpi_steps_run(kCreateSteps, &create);
}

s32 DU_DUZ_VENC_DestroyChn(VENC_CHN VeChn)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    // A channel the driver keeps stays whole on this side too, its ring
    // mapped: it goes on working, and can be destroyed again.
    VencCreate teardown = {VeChn, &g_stMpiVencChn[VeChn], nullptr, {}};
    // If the driver refuses, the call returns here and the mapping and context stay untouched.
    if (s32 ret = destroy_driver_chn(&teardown))
        return ret;
    // The steps after the driver's are undone in reverse: the ring is unmapped, then its address
    // is forgotten. Slice work is torn down last.
    mpi_steps_undo(kCreateSteps + 1, std::size(kCreateSteps) - 1, &teardown);
    venc_slice_teardown(VeChn);
    return 0;
}

s32 DU_DUZ_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_REC_S *pstAttr)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!venc_ptr_ok(__FUNCTION__, pstAttr))
        return DU_ERR_VENC_NULL_PTR;
    s32 ret = venc_ioctl(g_stMpiVencChn[VeChn].s32Fd, VeChn, VENC_SET_CHN_ATTR_CTRL,
                         const_cast<VENC_CHN_ATTR_REC_S *>(pstAttr));
    if (ret != 0) {
        fprintf(stderr, "func:%s, set chn attr err 0x%x in line:%d\n", __FUNCTION__, ret, __LINE__);
        return ret;
    }
    // After a successful change, slice retrieval is off, so GetStream skips venc_slice_retrieve
    // until it is turned on again.
    g_stMpiVencChn[VeChn].bSliceTrans = 0;
    return 0;
}

// ---- streams ----------------------------------------------------------------------------------

s32 DU_DUZ_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_REC_S *pstStream, s32 s32MilliSec)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!pstStream || !pstStream->pstPack) {
        fprintf(stderr, "func:%s,NULL pointer detected\n", __FUNCTION__);
        return DU_ERR_VENC_NULL_PTR;
    }
    // -1 is accepted; anything lower is rejected before the driver is asked.
    if (s32MilliSec < -1) {
        fprintf(stderr, "The param:s32MilliSec %d should larger than %d in func:%s\n", s32MilliSec, -1,
                __FUNCTION__);
        return DU_ERR_VENC_ILLEGAL_PARAM;
    }
    VENC_CHN_CTX_S &ctx = g_stMpiVencChn[VeChn];
    // Asked at every stream: a lasting refusal is told once a run of them.
    s32 ret = venc_ioctl(ctx.s32Fd, VeChn, VENC_SET_GETSTREAM_TIMEOUT_CTRL, &s32MilliSec);
    if (ret != 0)
        return ret;
    // On input, u32PackNum is the caller's pack array length; the driver overwrites it with the
    // stream's pack count.
    u32 capacity = pstStream->u32PackNum;
    ret = venc_ioctl(ctx.s32Fd, VeChn, VENC_GET_STREAM_CTRL, pstStream);
    if (ret != 0)
        return ret;

    // Every pack must lie in the mapped ring before any is translated; a
    // stream that does not goes back to the driver untouched.
    bool sound = pstStream->u32PackNum <= capacity;
    // The check stops at the first pack outside the ring, and a count above capacity fails before
    // any pack is read.
    for (u32 k = 0; sound && k < pstStream->u32PackNum; k++) {
        VENC_PACK_REC_S *pstPack = &pstStream->pstPack[k];
        MPI_ASSERT(pstPack->u32Len >= VENC_STREAM_OFFSET);
        sound = pack_in_ring(ctx, *pstPack);
    }
    if (!sound) {
        fprintf(stderr, "func:%s, chn %d pack outside the stream buffer\n", __FUNCTION__, VeChn);
        // The count is cut to capacity so the released record never claims more packs than the
        // caller's array holds. The packs go back with their kernel addresses untranslated.
        if (pstStream->u32PackNum > capacity)
            pstStream->u32PackNum = capacity;
        venc_ioctl(ctx.s32Fd, VeChn, VENC_RELEASE_STREAM_CTRL, pstStream);
        return mpi_status(DU_ID_VENC, ERR_BADADDR);
    }
    u32 total = 0;
    // `total` collects the shortened pack lengths for slice retrieval.
    translate_to_user(VeChn, pstStream, &total);
    if (ctx.bSliceTrans == 1)
        venc_slice_retrieve(VeChn, pstStream, total);
    return 0;
}

s32 DU_DUZ_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_REC_S *pstStream)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!pstStream || !pstStream->pstPack) {
        fprintf(stderr, "func:%s,NULL pointer detected\n", __FUNCTION__);
        return DU_ERR_VENC_NULL_PTR;
    }
    // Addresses and lengths go back to kernel form before release. If the driver refuses, they are
    // turned back into user form.
    translate_to_kernel(VeChn, pstStream);
    s32 ret = venc_ioctl(g_stMpiVencChn[VeChn].s32Fd, VeChn, VENC_RELEASE_STREAM_CTRL, pstStream);
    if (ret != 0)
        translate_to_user(VeChn, pstStream, nullptr); // the caller keeps the stream as it had it
    return ret;
}

// ---- thin channel requests ------------------------------------------------------------------

s32 DU_DUZ_VENC_ResetChn(VENC_CHN c) { return VENC_REQ(c, VENC_RESET_CHN_CTRL, nullptr, false); }
s32 DU_DUZ_VENC_StartRecvPic(VENC_CHN c) { return VENC_REQ(c, VENC_START_RECV_CTRL, nullptr, false); }
s32 DU_DUZ_VENC_StopRecvPic(VENC_CHN c) { return VENC_REQ(c, VENC_STOP_RECV_CTRL, nullptr, false); }
s32 DU_DUZ_VENC_Query(VENC_CHN c, VENC_CHN_STATE_S *p) { return VENC_REQ(c, VENC_QUERY_CTRL, p, true); }
s32 DU_DUZ_VENC_GetChnAttr(VENC_CHN c, VENC_CHN_ATTR_REC_S *p) { return VENC_REQ(c, VENC_GET_CHN_ATTR_CTRL, p, true); }
s32 DU_DUZ_VENC_SetRcParam(VENC_CHN c, const VENC_RC_PARAM_REC_S *p) { return VENC_REQ(c, VENC_SET_RC_PARAM_CTRL, p, true); }
s32 DU_DUZ_VENC_GetRcParam(VENC_CHN c, VENC_RC_PARAM_REC_S *p) { return VENC_REQ(c, VENC_GET_RC_PARAM_CTRL, p, true); }
s32 DU_DUZ_VENC_VpssQuery(VENC_CHN c, void *p) { return VENC_REQ(c, VENC_VPSS_QUERY_CTRL, p, true); }
s32 DU_DUZ_VENC_VpssSend(VENC_CHN c, const void *p) { return VENC_REQ(c, VENC_VPSS_SEND_CTRL, p, true); }
s32 DU_DUZ_VENC_SetMaxStreamCnt(VENC_CHN c, u32 v) { return VENC_REQ(c, VENC_SET_MAX_STREAM_CNT_CTRL, &v, false); }
s32 DU_DUZ_VENC_GetMaxStreamCnt(VENC_CHN c, u32 *p) { return VENC_REQ(c, VENC_GET_MAX_STREAM_CNT_CTRL, p, true); }
s32 DU_DUZ_VENC_RequestIDR(VENC_CHN c, u32 v) { return VENC_REQ(c, VENC_REQUEST_IDR_CTRL, &v, false); }
s32 DU_DUZ_VENC_SetChnlPriority(VENC_CHN c, u32 v) { return VENC_REQ(c, VENC_SET_CHN_PRIORITY_CTRL, &v, false); }
s32 DU_DUZ_VENC_GetChnlPriority(VENC_CHN c, u32 *p) { return VENC_REQ(c, VENC_GET_CHN_PRIORITY_CTRL, p, true); }

s32 DU_DUZ_VENC_InsertUserData(VENC_CHN VeChn, u8 *pu8Data, u32 u32Len)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!venc_ptr_ok(__FUNCTION__, pu8Data))
        return DU_ERR_VENC_NULL_PTR;
    // User data must be 1 to 1024 bytes.
    if (u32Len == 0 || u32Len > 1024)
        return DU_ERR_VENC_ILLEGAL_PARAM;
    // The request carries the caller's pointer, not a copy of the data.
    VENC_USER_DATA_REQ_S req = {pu8Data, u32Len};
    return venc_ioctl(g_stMpiVencChn[VeChn].s32Fd, VeChn, VENC_INSERT_USERDATA_CTRL, &req);
}

s32 DU_DUZ_VENC_SendFrame(VENC_CHN VeChn, const VIDEO_FRAME_REC_S *pstFrame, s32 s32MilliSec)
{
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    if (!venc_ptr_ok(__FUNCTION__, pstFrame))
        return DU_ERR_VENC_NULL_PTR;
    if (s32MilliSec < -1) {
        fprintf(stderr, "The param:s32MilliSec %d should larger than %d in func:%s\n", s32MilliSec, -1,
                __FUNCTION__);
        return DU_ERR_VENC_ILLEGAL_PARAM;
    }
    s32 fd = g_stMpiVencChn[VeChn].s32Fd;
    // The timeout is set before every send; if setting it fails, the frame is not sent.
    if (s32 ret = venc_ioctl(fd, VeChn, VENC_SET_SENDFRAME_TIMEOUT_CTRL, &s32MilliSec))
        return ret;
    return venc_ioctl(fd, VeChn, VENC_SEND_FRAME_CTRL, const_cast<VIDEO_FRAME_REC_S *>(pstFrame));
}

s32 DU_DUZ_VENC_GetFd(VENC_CHN VeChn)
{
    // The descriptor is opened and bound if needed, then returned as is.
    if (s32 ret = venc_chn_prepare(__FUNCTION__, VeChn))
        return ret;
    return g_stMpiVencChn[VeChn].s32Fd;
}
