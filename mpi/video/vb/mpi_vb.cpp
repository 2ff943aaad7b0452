// Buffer pools over /dev/vb, and the table of pools mapped into this process.
#include "mpi/video/vb/mpi_vb.h"

#include <cstring>
#include <fcntl.h>

#include "board/board.h"
#include "mpi/common/mpi_dev.h"
#include "mpi/common/refusal_run.h"
#include "mpi/video/sys/mpi_sys.h"
#include "mpi/video/vb/vb_requests.h"

// The table of pools mapped into this process, indexed by pool id. Each entry has its own mutex,
// set up by MPI_VB_InitCtx, which DU_DUZ_VB_Init calls before it asks the driver to initialise.
VB_CTX_S s_stVbCtx;

namespace {

// The one descriptor for every pool and block request. It is -1 until vb_open first succeeds, and
// every entry point calls vb_open before it sends anything.
s32 s_s32VbFd = -1;

// Only a descriptor above 0 counts as open.
const mpi_dev_node kVbNode = {"/dev/vb", O_RDWR, 0, 1};

// Callers turn a false result into their own failure value: DU_ERR_VB_NOTREADY for status calls,
// and VB_INVALID_POOLID or VB_INVALID_HANDLE for calls that answer an id.
bool vb_open()
{
    if (mpi_dev_open(&s_s32VbFd, kVbNode).ok())
        return true;
    perror("open err\n");
    return false;
}

// The unit's refusals, a run for each pool and request.
RefusalRun g_stVbRefused;

// Every request of the unit: the callers say what failed for them, the
// driver's own refusal is named here, once a run of them for each pool
// (`pool` -1: none in particular).
s32 vb_ioctl(unsigned long request, void *arg, s32 pool = -1)
{
    // The driver's status comes back unchanged, and tell_refusal gets the same status with the
    // pool number so it can report a refusal.
    const s32 ret = bd_ioctl(s_s32VbFd, request, arg);
    tell_refusal(g_stVbRefused, kVbNode.path, "vb", {"pool", pool}, request, ret);
    return ret;
}

// The shape of the one-request calls: open, the null check when
// `check_null`, the request.
s32 vb_call(unsigned long request, const void *arg, bool check_null)
{
    // The device is opened before the null check, so a missing device reports NOTREADY even when
    // the record is null.
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (check_null && !arg)
        return DU_ERR_VB_NULL_PTR;
    // The request takes a non-const pointer, so a record the caller passes as const goes to the
    // driver as given.
    return vb_ioctl(request, const_cast<void *>(arg));
}

// A null name passes and leaves the request's name empty. With a limit of 16, a name of up to 15
// characters passes and 16 or more fails, which leaves room for the terminator.
bool name_too_long(const char *name)
{
    if (!name || strlen(name) <= MAX_MMZ_NAME_LEN - 1)
        return false;
    printf("mmz name len:%d,it's too long\n", (int)strlen(name));
    return true;
}

// Every pool entry counts, whatever the pool count says; a name is looked at
// within its own 16 bytes.
bool conf_names_too_long(const VB_CONF_REC_S *conf)
{
    // Only pools with both a block size and a block count are checked. strnlen stops at the
    // field's end, so a name that fills the whole field with no terminator gives MAX_MMZ_NAME_LEN
    // and fails.
    for (const VB_POOL_CONF_S &pool : conf->astCommPool) {
        size_t len = strnlen(pool.szMmzName, MAX_MMZ_NAME_LEN);
        if (pool.u32BlockSize && pool.u32BlockCnt && len > MAX_MMZ_NAME_LEN - 1) {
            printf("mmz name len:%d,it's too long\n", (int)len);
            return true;
        }
    }
    return false;
}

// VB_MAX_POOLS bounds the index into s_stVbCtx.astPool, so every mapping call checks the id here
// before it touches the table.
bool pool_id_ok(u32 pool)
{
    if (pool < VB_MAX_POOLS)
        return true;
    fprintf(stderr, "Illegal poolid %d!\n", (s32)pool);
    return false;
}

bool user_id_ok(u32 uid)
{
    if (uid < VB_MAX_USER)
        return true;
    fprintf(stderr, "Illegal user id %d!\n", uid);
    return false;
}

// At most MAX_MMZ_NAME_LEN - 1 bytes are copied, so the last byte of the zero-initialised request
// stays a terminator. A null source leaves the name empty.
void copy_name(char *dst, const char *src)
{
    if (src)
        strncpy(dst, src, MAX_MMZ_NAME_LEN - 1);
}

// A handle in, the driver's word back; `fail` when the request fails.
u32 handle_query(unsigned long request, u32 handle, u32 fail)
{
    // One word carries the handle in and the driver's answer out. The caller picks `fail`: 0 for a
    // physical address, VB_INVALID_POOLID for a pool id.
    u32 word = handle;
    return vb_call(request, &word, false) == 0 ? word : fail;
}

} // namespace

// ---- the mapping table ------------------------------------------------------------------------

s32 MPI_VB_InitCtx(void)
{
    // Zeroing clears every bMapped flag and address before the mutexes are initialised. The first
    // mutex that fails to initialise ends the call with -1.
    memset(&s_stVbCtx, 0, sizeof s_stVbCtx);
    for (VB_POOL_MAP_S &pool : s_stVbCtx.astPool)
        if (pthread_mutex_init(&pool.stMutex, nullptr) != 0)
            return -1;
    return 0;
}

// Each entry is only marked unmapped and its address dropped: no munmap runs and the mutexes stay
// as they are, so a later DU_DUZ_VB_MmapPool maps the pool afresh.
s32 MPI_VB_ExitCtx(void)
{
    for (VB_POOL_MAP_S &pool : s_stVbCtx.astPool) {
        pool.bMapped = DU_FALSE;
        pool.pPoolVirAddr = nullptr;
    }
    return 0;
}

// ---- configuration and lifecycle -----------------------------------------------------------------

s32 DU_DUZ_VB_SetConf(const VB_CONF_REC_S *pstVbConf)
{
    // The names are checked only when there is a record and the device opens. Otherwise vb_call
    // reports NOTREADY or NULL_PTR in its own order.
    if (pstVbConf && vb_open() && conf_names_too_long(pstVbConf))
        return DU_ERR_VB_ILLEGAL_PARAM;
    return vb_call(VB_SET_CONF, pstVbConf, true);
}

s32 DU_DUZ_VB_GetConf(VB_CONF_REC_S *pstVbConf)
{
    return vb_call(VB_GET_CONF, pstVbConf, true);
}

s32 DU_DUZ_VB_Init(void)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    // The table is reset before the driver is asked. If the reset fails, -1 comes back and VB_INIT
    // is never sent.
    if (MPI_VB_InitCtx() != 0)
        return -1;
    return vb_ioctl(VB_INIT, nullptr);
}

s32 DU_DUZ_VB_Exit(void)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    // The table is cleared whatever the driver answered, and the driver's status is returned.
    s32 ret = vb_ioctl(VB_EXIT, nullptr);
    MPI_VB_ExitCtx();
    return ret;
}

// ---- pools and blocks ------------------------------------------------------------------------------
// The calls that answer a pool id or a handle answer VB_INVALID_POOLID /
// VB_INVALID_HANDLE on every failure, so a caller never takes a status code
// for an id.

u32 DU_DUZ_VB_CreatePool(u32 u32BlkSize, u32 u32BlkCnt, const char *pcMmzName)
{
    if (!vb_open() || name_too_long(pcMmzName))
        return VB_INVALID_POOLID;
    // The zeroed request keeps the name terminated and leaves unset fields at zero. The id and
    // handle start invalid until the driver writes the new pool's id back.
    VB_POOL_REQ_S req = {};
    req.u32PoolId = VB_INVALID_POOLID;
    req.u32BlkSize = u32BlkSize;
    req.u32BlkCnt = u32BlkCnt;
    req.u32Handle = VB_INVALID_HANDLE;
    copy_name(req.acMmzName, pcMmzName);
    if (vb_ioctl(VB_CREATE_POOL, &req) != 0)
        return VB_INVALID_POOLID;
    return req.u32PoolId;
}

s32 DU_DUZ_VB_DestroyPool(u32 u32PoolId) { return vb_call(VB_DESTROY_POOL, &u32PoolId, false); }

u32 DU_DUZ_VB_GetBlock(u32 u32PoolId, u32 u32BlkSize, const char *pcMmzName)
{
    if (!vb_open())
        return VB_INVALID_HANDLE;
    VB_POOL_REQ_S req = {};
    req.u32PoolId = u32PoolId;
    req.u32Handle = VB_INVALID_HANDLE;
    // An invalid pool id asks for a block from a common pool, so only then do the size and name go
    // with the request. For any other pool they are ignored.
    if (u32PoolId == VB_INVALID_POOLID) {
        if (name_too_long(pcMmzName))
            return VB_INVALID_HANDLE;
        req.bCommPool = DU_TRUE;
        req.u32BlkSize = u32BlkSize;
        copy_name(req.acMmzName, pcMmzName);
    }
    if (vb_ioctl(VB_GET_BLOCK, &req, (s32)u32PoolId) != 0)
        return VB_INVALID_HANDLE;
    return req.u32Handle;
}

s32 DU_DUZ_VB_ReleaseBlock(u32 u32Handle) { return vb_call(VB_RELEASE_BLOCK, &u32Handle, false); }

u32 DU_DUZ_VB_Handle2PhysAddr(u32 u32Handle) { return handle_query(VB_HANDLE2PHYS, u32Handle, 0); }

u32 DU_DUZ_VB_Handle2PoolId(u32 u32Handle) { return handle_query(VB_HANDLE2POOLID, u32Handle, VB_INVALID_POOLID); }

s32 DU_DUZ_VB_GetSupplementAddr(u32 u32Handle, VB_SUPPLEMENT_ADDR_S *pstSupplement)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!pstSupplement)
        return DU_ERR_VB_NULL_PTR;
    // The request carries the caller's record pointer, not a copy of the record.
    VB_SUPPLEMENT_REQ_S req = {u32Handle, pstSupplement};
    return vb_ioctl(VB_GET_SUPPLEMENT_ADDR, &req);
}

// ---- pools mapped into this process ----------------------------------------------------------------------

s32 DU_DUZ_VB_MmapPool(u32 u32PoolId)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!pool_id_ok(u32PoolId))
        return DU_ERR_VB_ILLEGAL_PARAM;
    VB_POOL_MAP_S *pool = &s_stVbCtx.astPool[u32PoolId];
    // The lock is held until return, so mapping, unmapping and address lookups on one pool run one
    // at a time.
    MpiMutexGuard lock(&pool->stMutex);
    // Mapping twice is not an error: the existing mapping is kept and 0 returned.
    if (pool->bMapped) {
        fprintf(stderr, "Pool %d has mapped!\n", u32PoolId);
        return 0;
    }
    VB_POOL_INFO_REQ_S info = {};
    info.u32PoolId = u32PoolId;
    s32 ret = vb_ioctl(VB_GET_POOL_INFO, &info, (s32)u32PoolId);
    if (ret != 0) {
        fprintf(stderr, "Get vb pool %d's info failed!\n", u32PoolId);
        return ret;
    }
    // The pool's whole physical range, as the driver reported it, is mapped.
    info.pVirAddr = DU_DUZ_SYS_Mmap(info.u32PhysAddr, info.u32PoolSize);
    if (!info.pVirAddr) {
        fprintf(stderr, "Get vb pool %d' mmap user addr failed!\n", u32PoolId);
        return DU_ERR_VB_NOMEM;
    }
    // The entry is filled only after the mapping succeeds, so bMapped is never set with a null
    // address.
    pool->u32PoolId = u32PoolId;
    pool->u32PoolSize = info.u32PoolSize;
    pool->u32PoolPhyAddr = info.u32PhysAddr;
    pool->pPoolVirAddr = info.pVirAddr;
    pool->bMapped = DU_TRUE;
    return 0;
}

s32 DU_DUZ_VB_MunmapPool(u32 u32PoolId)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!pool_id_ok(u32PoolId))
        return DU_ERR_VB_ILLEGAL_PARAM;
    VB_POOL_MAP_S *pstPoolInfo = &s_stVbCtx.astPool[u32PoolId];
    MpiMutexGuard lock(&pstPoolInfo->stMutex);
    if (!pstPoolInfo->bMapped) {
        fprintf(stderr, "Pool %d hasn't mapped!\n", u32PoolId);
        return 0;
    }
    // The word carries the pool id in and the in-use count back.
    u32 used = u32PoolId;
    s32 ret = vb_ioctl(VB_QUERY_POOL_USED, &used, (s32)u32PoolId);
    if (ret != 0) {
        fprintf(stderr, "Query vb pool %d used stat failed!\n", u32PoolId);
        return ret;
    }
    // While the driver reports blocks in use, the pool stays mapped and the call returns BUSY.
    if (used != 0) {
        fprintf(stderr, "Vb pool %d  is used by some modules!\n", u32PoolId);
        return DU_ERR_VB_BUSY;
    }
    MPI_ASSERT(NULL != pstPoolInfo->pPoolVirAddr);
    DU_DUZ_SYS_Munmap(pstPoolInfo->pPoolVirAddr, pstPoolInfo->u32PoolSize);
    pstPoolInfo->pPoolVirAddr = nullptr;
    pstPoolInfo->bMapped = DU_FALSE;
    return 0;
}

s32 DU_DUZ_VB_GetBlkVirAddr(u32 u32PoolId, u32 u32PhyAddr, void **ppVirAddr)
{
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!ppVirAddr)
        return DU_ERR_VB_NULL_PTR;
    if (!pool_id_ok(u32PoolId))
        return DU_ERR_VB_ILLEGAL_PARAM;
    VB_POOL_MAP_S *pstPoolInfo = &s_stVbCtx.astPool[u32PoolId];
    MpiMutexGuard lock(&pstPoolInfo->stMutex);
    if (!pstPoolInfo->bMapped) {
        fprintf(stderr, "Pool %d hasn't mapped!\n", u32PoolId);
        return DU_ERR_VB_NOTREADY;
    }
    // Below, the lower bound is tested before subtracting, so the offset cannot wrap. Example:
    // base 0x1000 and size 0x2000 accept 0x2800 at offset 0x1800 but reject 0x3000, whose offset
    // equals the size.
    MPI_ASSERT(NULL != pstPoolInfo->pPoolVirAddr);
    // An address outside the pool has no user address in this mapping.
    if (u32PhyAddr < pstPoolInfo->u32PoolPhyAddr ||
        u32PhyAddr - pstPoolInfo->u32PoolPhyAddr >= pstPoolInfo->u32PoolSize) {
        fprintf(stderr, "Phys addr 0x%x is not in pool %d!\n", u32PhyAddr, u32PoolId);
        return DU_ERR_VB_ILLEGAL_PARAM;
    }
    *ppVirAddr = static_cast<u8 *>(pstPoolInfo->pPoolVirAddr) + (u32PhyAddr - pstPoolInfo->u32PoolPhyAddr);
    return 0;
}

// ---- module common pools and supplements --------------------------------------------------------------------

s32 DU_DUZ_VB_InitModCommPool(u32 enVbUid)
{
    // The user id is checked before the device is opened, so a bad id reports ILLEGAL_PARAM even
    // with no device.
    if (!user_id_ok(enVbUid))
        return DU_ERR_VB_ILLEGAL_PARAM;
    return vb_call(VB_INIT_MOD_POOL, &enVbUid, false);
}

s32 DU_DUZ_VB_ExitModCommPool(u32 enVbUid)
{
    if (!user_id_ok(enVbUid))
        return DU_ERR_VB_ILLEGAL_PARAM;
    return vb_call(VB_EXIT_MOD_POOL, &enVbUid, false);
}

s32 DU_DUZ_VB_GetModPoolConf(u32 enVbUid, VB_CONF_REC_S *pstVbConf)
{
    if (!user_id_ok(enVbUid))
        return DU_ERR_VB_ILLEGAL_PARAM;
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!pstVbConf)
        return DU_ERR_VB_NULL_PTR;
    VB_MOD_CONF_REQ_S req = {};
    req.enVbUid = enVbUid;
    // The driver's record is copied out even when the request fails, and the status is returned
    // afterwards.
    s32 ret = vb_ioctl(VB_GET_MOD_POOL_CONF, &req);
    *pstVbConf = req.stVbConf;
    return ret;
}

s32 DU_DUZ_VB_SetModPoolConf(u32 enVbUid, const VB_CONF_REC_S *pstVbConf)
{
    if (!user_id_ok(enVbUid))
        return DU_ERR_VB_ILLEGAL_PARAM;
    if (!vb_open())
        return DU_ERR_VB_NOTREADY;
    if (!pstVbConf)
        return DU_ERR_VB_NULL_PTR;
    if (conf_names_too_long(pstVbConf))
        return DU_ERR_VB_ILLEGAL_PARAM;
    // The request carries a copy of the caller's record next to the user id.
    VB_MOD_CONF_REQ_S req = {enVbUid, *pstVbConf};
    return vb_ioctl(VB_SET_MOD_POOL_CONF, &req);
}

s32 DU_DUZ_VB_SetSupplementConf(const u32 *pu32SupplementConfig)
{
    return vb_call(VB_SET_SUPPLEMENT_CONF, pu32SupplementConfig, true);
}

s32 DU_DUZ_VB_GetSupplementConf(u32 *pu32SupplementConfig)
{
    return vb_call(VB_GET_SUPPLEMENT_CONF, pu32SupplementConfig, true);
}

s32 DU_DUZ_VB_GetFileHandle(void)
{
    // The open's result is not checked: the caller gets the descriptor as it stands, which is -1
    // while the device has never been opened.
    vb_open();
    return s_s32VbFd;
}
