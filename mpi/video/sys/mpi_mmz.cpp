// Memory zones (/dev/mmz_userdev), physical mapping (/dev/mem, cached through
// /dev/sys), register access and the zone choice per channel.
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>

#include "board/board.h"
#include "board/request_names.h"
#include "mpi/common/mpi_dev.h"
#include "mpi/common/refusal_run.h"
#include "mpi/video/sys/mmz_requests.h"
#include "mpi/video/sys/mpi_sys.h"
#include "mpi/video/sys/sys_ctx.h"
#include "mpi/video/sys/sys_mem.h"
#include "mpi/video/sys/sys_requests.h"

// The /dev/mem descriptor, -1 while not open. DU_DUZ_SYS_Mmap opens it on first use and
// DU_DUZ_SYS_CloseFd closes it.
s32 g_s32MemFd = -1;

namespace {

// The /dev/mmz_userdev descriptor, opened on first use by mmz_open and kept for every later zone
// call.
s32 s_s32MmzFd = -1;
// Every /dev/mmz_userdev request of this unit runs under it.
std::mutex g_Du_Duz_Sys_MemMutex;

// Returns true when mpi_dev_open reports the zone device usable. Callers map false to
// DU_ERR_SYS_NOTREADY.
bool mmz_open()
{
    static const mpi_dev_node node = {"/dev/mmz_userdev", O_RDWR, 0, 0};
    if (mpi_dev_open(&s_s32MmzFd, node).ok())
        return true;
    perror("open mmz_userdev");
    return false;
}

s32 null_point()
{
    fprintf(stderr, "Null point \n");
    return DU_ERR_SYS_NULL_PTR;
}

// At most size - 1 characters are copied, so a longer name is cut short without an error. A null
// src leaves the zeroed field as it is.
void copy_name(char *dst, const char *src, size_t size)
{
    if (src)
        strncpy(dst, src, size - 1); // the record was zeroed: the name stays terminated
}

// The pointers are checked before the device is opened. The mutex covers both the allocation and
// the mapping, so no other zone request comes between them. `failed` is always set by
// mmz_buf_alloc before it returns, so reading it here is defined.
s32 mmz_alloc(u32 *phys, void **user, const char *buf_name, const char *zone_name, u32 len, bool cached)
{
    if (!phys || !user)
        return null_point();
    if (!mmz_open())
        return DU_ERR_SYS_NOTREADY;
    std::lock_guard<std::mutex> lock(g_Du_Duz_Sys_MemMutex);
    MMZ_STEP_E failed;
    s32 ret = mmz_buf_alloc(s_s32MmzFd, buf_name, zone_name, len, cached, phys, user, &failed);
    if (failed == MMZ_STEP_ALLOC)
        fprintf(stderr, "System alloc mmz memory failed!\n");
    else if (failed == MMZ_STEP_MAP)
        fprintf(stderr, "System remap mmz memory failed!\n");
    return ret;
}

} // namespace

// ---- shared steps -----------------------------------------------------------------------------------

namespace {

// The unit's refusals, a run for each request.
RefusalRun g_stMmzRefused;

// Every zone request of the system and audio units goes through here: their
// callers say what failed for them (the firmware's own words), the request
// is named here, once a run of refusals, with the buffer's address (0: none yet).
s32 mmz_ioctl(s32 fd, unsigned long request, void *arg, u32 phys)
{
    // who is always 0, so each request number has one run across all buffers: a refusal for one
    // buffer followed by a success for another ends the run.
    const s32 ret = bd_ioctl(fd, request, arg);
    if (g_stMmzRefused.tell(driver_refused(ret), 0, request)) {
        const std::string name = request_said("/dev/mmz_userdev", request);
        if (phys)
            fprintf(stderr, "mmz: %s refused for the buffer at %#x (%#x)\n", name.c_str(), phys, (u32)ret);
        else
            fprintf(stderr, "mmz: %s refused (%#x)\n", name.c_str(), (u32)ret);
    }
    return ret;
}

} // namespace

// The allocation and the mapping share one record, so the physical address the driver writes into
// req on allocation is the one the remap request names. *failed names the step that failed, for
// the caller's message.
s32 mmz_buf_alloc(s32 fd, const char *buf_name, const char *zone_name, u32 size, bool cached, u32 *phys,
                  void **user, MMZ_STEP_E *failed)
{
    // The record starts zeroed, which copy_name relies on to keep both names terminated.
    MMZ_BUF_REQ_S req = {};
    req.u32Size = size;
    req.u32Access = MMZ_ACCESS_RW;
    copy_name(req.acBufName, buf_name, sizeof req.acBufName);
    copy_name(req.acZoneName, zone_name, sizeof req.acZoneName);
    *failed = MMZ_STEP_ALLOC;
    s32 ret = mmz_ioctl(fd, MMZ_ALLOC_CTRL, &req, 0);
    if (ret != 0)
        return ret;
    *failed = MMZ_STEP_MAP;
    // `cached` only chooses which remap request is sent; the allocation itself is the same.
    ret = mmz_ioctl(fd, cached ? MMZ_REMAP_CACHED_CTRL : MMZ_REMAP_CTRL, &req, req.u32PhyAddr);
    if (ret != 0) {
        // A buffer nobody can reach is given back at once.
        mmz_ioctl(fd, MMZ_FREE_CTRL, &req, req.u32PhyAddr);
        return ret;
    }
    *failed = MMZ_STEP_NONE;
    *phys = req.u32PhyAddr;
    *user = req.pVirAddr;
    return 0;
}

// The driver finds the buffer by physical address alone. It is unmapped before it is freed, and a
// failed unmap leaves it allocated, with *failed set to MMZ_STEP_UNMAP.
s32 mmz_buf_free(s32 fd, u32 phys, MMZ_STEP_E *failed)
{
    MMZ_BUF_REQ_S req = {};
    req.u32PhyAddr = phys;
    *failed = MMZ_STEP_UNMAP;
    s32 ret = mmz_ioctl(fd, MMZ_UNMAP_CTRL, &req, phys);
    if (ret != 0)
        return ret;
    *failed = MMZ_STEP_FREE;
    ret = mmz_ioctl(fd, MMZ_FREE_CTRL, &req, phys);
    if (ret == 0)
        *failed = MMZ_STEP_NONE;
    return ret;
}

// mpi_span widens [phys, phys + size) to whole pages. The mapping starts at the page base, and the
// returned pointer is moved forward by phys's offset within that page, so it addresses phys
// exactly. It returns null when mmap fails.
void *phys_map(s32 fd, u32 phys, u32 size)
{
    MPI_SPAN_S span = mpi_span(phys, size, MPI_PAGE_SIZE);
    void *base = bd_mmap(nullptr, span.u32Len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, span.u32Base);
    if (base == MAP_FAILED)
        return nullptr;
    return static_cast<u8 *>(base) + span.u32Offset;
}

s32 phys_unmap(void *user, u32 size)
{
    // This assumes MPI_PAGE_SIZE is a power of two. The page offset is recovered from the pointer
    // itself. Example: with 4096-byte pages and a pointer ending in 0x234, munmap starts 0x234
    // bytes earlier.
    u32 offset = (u32)((uintptr_t)user & (MPI_PAGE_SIZE - 1));
    MPI_SPAN_S span = mpi_span(offset, size, MPI_PAGE_SIZE);
    // Correct only for a pointer from phys_map and the size it was mapped with.
    return bd_munmap(static_cast<u8 *>(user) - offset, span.u32Len);
}

// ---- zone memory ----------------------------------------------------------------------------------

s32 DU_DUZ_SYS_MmzAlloc(u32 *pu32PhyAddr, void **ppVirtAddr, const char *strMmb, const char *strZone, u32 u32Len)
{
    // An uncached mapping; the _Cached variant differs only in this flag.
    return mmz_alloc(pu32PhyAddr, ppVirtAddr, strMmb, strZone, u32Len, false);
}

s32 DU_DUZ_SYS_MmzAlloc_Cached(u32 *pu32PhyAddr, void **ppVirtAddr, const char *strMmb, const char *strZone,
                               u32 u32Len)
{
    return mmz_alloc(pu32PhyAddr, ppVirtAddr, strMmb, strZone, u32Len, true);
}

s32 DU_DUZ_SYS_MmzFree(u32 u32PhyAddr, void *pVirtAddr)
{
    if (!mmz_open())
        return DU_ERR_SYS_NOTREADY;
    std::lock_guard<std::mutex> lock(g_Du_Duz_Sys_MemMutex);
    MMZ_STEP_E failed;
    s32 ret = mmz_buf_free(s_s32MmzFd, u32PhyAddr, &failed);
    if (failed == MMZ_STEP_UNMAP)
        fprintf(stderr, "System unmap mmz memory failed!\n");
    else if (failed == MMZ_STEP_FREE)
        fprintf(stderr, "System free mmz memory failed!\n");
    return ret;
}

s32 DU_DUZ_SYS_MmzFlushCache(u32 u32PhyAddr, void *pVirtAddr, u32 u32Size)
{
    if (!mmz_open())
        return DU_ERR_SYS_NOTREADY;
    std::lock_guard<std::mutex> lock(g_Du_Duz_Sys_MemMutex);
    // A physical address of 0 flushes the whole data cache. Otherwise only the dirty lines of the
    // given range are flushed.
    if (u32PhyAddr == 0)
        return mmz_ioctl(s_s32MmzFd, MMZ_FLUSH_DCACHE_ALL, nullptr, 0);
    MMZ_FLUSH_REC_S rec = {u32PhyAddr, pVirtAddr, u32Size};
    return mmz_ioctl(s_s32MmzFd, MMZ_FLUSH_DCACHE_DIRTY, &rec, u32PhyAddr);
}

s32 DU_DUZ_SYS_GetVirMemInfo(const void *pVirAddr, SYS_VIRMEM_INFO_REC_S *pstMemInfo)
{
    MMZ_BUF_REQ_S req = {};
    if (!mmz_open())
        return DU_ERR_SYS_NOTREADY;
    if (!pVirAddr || !pstMemInfo)
        return null_point();
    std::lock_guard<std::mutex> lock(g_Du_Duz_Sys_MemMutex);
    req.pVirAddr = const_cast<void *>(pVirAddr);
    s32 ret = mmz_ioctl(s_s32MmzFd, MMZ_GET_PHYADDR_CTRL, &req, 0);
    if (ret == 0) {
        // The driver marks cached buffers in bit 0 of the address. Example: 0x80001001 gives
        // address 0x80001000 with bCached 1.
        pstMemInfo->u32PhyAddr = req.u32PhyAddr & ~1u;
        pstMemInfo->bCached = req.u32PhyAddr & 1u;
    }
    return ret;
}

// ---- physical mapping and registers -------------------------------------------------------------------

namespace {

// The mapping steps after the descriptor: the size check, then whole pages.
void *map_through(s32 fd, u32 phys, u32 size, const char *func)
{
    // A zero size is refused before any mapping is tried.
    if (size == 0) {
        printf("Func: %s u32Size can't be 0.\n", func);
        return nullptr;
    }
    void *user = phys_map(fd, phys, size);
    if (!user)
        perror("mmap error");
    return user;
}

} // namespace

void *DU_DUZ_SYS_Mmap(u32 u32PhyAddr, u32 u32Size)
{
    // Only a descriptor above 0 counts as open.
    static const mpi_dev_node node = {"/dev/mem", O_RDWR | O_CREAT | O_SYNC, 0, 1};
    if (!mpi_dev_open(&g_s32MemFd, node).ok()) {
        perror("Open dev/mem error");
        return nullptr;
    }
    // __FUNCTION__ makes map_through's message name the public entry point rather than the helper.
    return map_through(g_s32MemFd, u32PhyAddr, u32Size, __FUNCTION__);
}

// A cached mapping: the same pages through /dev/sys.
void *DU_DUZ_SYS_MmapCache(u32 u32PhyAddr, u32 u32Size)
{
    // sys_open_dev opens /dev/sys on first use; g_s32SysFd is the shared descriptor.
    if (!sys_open_dev())
        return nullptr;
    return map_through(g_s32SysFd, u32PhyAddr, u32Size, __FUNCTION__);
}

// The pointer and size must be exactly those passed to or returned by DU_DUZ_SYS_Mmap or
// DU_DUZ_SYS_MmapCache.
s32 DU_DUZ_SYS_Munmap(void *pVirAddr, u32 u32Size) { return phys_unmap(pVirAddr, u32Size); }

s32 DU_DUZ_SYS_MflushCache(u32 u32PhyAddr, void *pVirAddr, u32 u32Size)
{
    if (!pVirAddr)
        return null_point();
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    if (u32Size == 0) {
        printf("Func: %s u32Size can't be 0.\n", __FUNCTION__);
        return DU_ERR_SYS_ILLEGAL_PARAM;
    }
    // Whole cache lines.
    MPI_SPAN_S span = mpi_span(u32PhyAddr, u32Size, 64);
    SYS_MFLUSH_REC_S rec = {span.u32Base, static_cast<u8 *>(pVirAddr) - span.u32Offset, span.u32Len};
    // This goes to bd_ioctl directly, so a refusal here is not reported through a refusal run.
    return bd_ioctl(g_s32SysFd, SYS_MFLUSH_CACHE, &rec);
}

namespace {

// A register is a word: the bus takes no access across two.
bool reg_aligned(u32 u32Addr, const char *func)
{
    // The low two bits of a word address are zero.
    if ((u32Addr & 3) == 0)
        return true;
    printf("Func: %s u32Addr 0x%x is not word aligned.\n", func, u32Addr);
    return false;
}

} // namespace

// Each write maps a 4-byte window of /dev/mem, writes the word and unmaps it. The result of the
// unmap is returned.
s32 DU_DUZ_SYS_SetReg(u32 u32Addr, u32 u32Value)
{
    if (!reg_aligned(u32Addr, __FUNCTION__))
        return -1;
    void *reg = DU_DUZ_SYS_Mmap(u32Addr, 4);
    if (!reg)
        return -1;
    bd_reg_write(reg, 4, u32Value);
    return DU_DUZ_SYS_Munmap(reg, 4);
}

s32 DU_DUZ_SYS_GetReg(u32 u32Addr, u32 *pu32Value)
{
    // A null result pointer is refused before any mapping.
    if (!pu32Value)
        return DU_ERR_SYS_NULL_PTR;
    if (!reg_aligned(u32Addr, __FUNCTION__))
        return -1;
    void *reg = DU_DUZ_SYS_Mmap(u32Addr, 4);
    if (!reg)
        return -1;
    *pu32Value = bd_reg_read(reg, 4);
    return DU_DUZ_SYS_Munmap(reg, 4);
}

// ---- zone per channel ------------------------------------------------------------------------------

s32 DU_DUZ_SYS_SetMemConf(const MPP_CHN_ADDR_S *pstMppChn, const char *pcMmzName)
{
    if (!pstMppChn)
        return null_point();
    // A name of SYS_MMZ_NAME_LEN - 1 characters still leaves room for the terminator; a longer one
    // is refused rather than cut short. A null name sends a zeroed, empty name.
    if (pcMmzName && strlen(pcMmzName) > SYS_MMZ_NAME_LEN - 1) {
        printf("mmz name len:%d,it's too long\n", (int)strlen(pcMmzName));
        return DU_ERR_SYS_ILLEGAL_PARAM;
    }
    SYS_MEM_CONF_REC_S rec = {};
    rec.stMppChn = *pstMppChn;
    copy_name(rec.acMmzName, pcMmzName, sizeof rec.acMmzName);
    return sys_call(SYS_SET_MEMCONF, &rec);
}

s32 DU_DUZ_SYS_GetMemConf(const MPP_CHN_ADDR_S *pstMppChn, char *pcMmzName)
{
    if (!pstMppChn)
        return null_point();
    SYS_MEM_CONF_REC_S rec = {};
    rec.stMppChn = *pstMppChn;
    if (!sys_open_dev())
        return DU_ERR_SYS_NOTREADY;
    // This uses bd_ioctl directly, so a refusal is not reported here.
    s32 ret = bd_ioctl(g_s32SysFd, SYS_GET_MEMCONF, &rec);
    if (ret == 0 && pcMmzName) {
        // Terminated whatever the driver wrote.
        memcpy(pcMmzName, rec.acMmzName, SYS_MMZ_NAME_LEN - 1);
        pcMmzName[SYS_MMZ_NAME_LEN - 1] = '\0';
    }
    return ret;
}
