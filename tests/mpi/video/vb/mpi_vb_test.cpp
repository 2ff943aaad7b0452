// Buffer pools against the simulated /dev/vb: private and common pools,
// mapping, address translation, use counts and the argument checks.
#include "mpi/video/sys/mpi_sys.h"
#include "mpi/video/vb/mpi_vb.h"
#include "mpi/video/vb/vb_requests.h"
#include "tests/support/board_fixture.h"

#include <cstring>
#include <functional>
#include <string>

using testsupport::capture_stderr;
using testsupport::capture_stdout;
using testsupport::events;

namespace {

// Fixture for the VB tests: the base fixture brings up a simulated board from conf_, and the VB
// context is reset on top of it before each test.
class VbTest : public BoardTest {
protected:
    // conf_ is read by the base SetUp, so a test may replace it and run TearDown and SetUp again
    // to restart the board with other settings, as the refusal test does.
    VbTest() { conf_ = "trace = 1\n"; }
    void SetUp() override
    {
        BoardTest::SetUp();
        // This has to run after BoardTest::SetUp, so the context is reset against the board that
        // was just created.
        MPI_VB_InitCtx(); // mappings of an earlier board are gone with it
    }
    // The return of DU_DUZ_VB_Exit is ignored because some tests end with blocks still held, for
    // example BlocksOfAPoolRunOut.
    void TearDown() override { DU_DUZ_VB_Exit(); }

    // Only the first common pool entry is filled, and every other entry stays zero from the
    // value-initialisation. For example, one_pool(512, 4) describes a single pool of four 512-byte
    // blocks.
    static VB_CONF_REC_S one_pool(u32 size, u32 cnt)
    {
        VB_CONF_REC_S conf = {};
        conf.astCommPool[0].u32BlockSize = size;
        conf.astCommPool[0].u32BlockCnt = cnt;
        return conf;
    }
};

// Counts the ioctl events on /dev/vb logged so far; tests compare the count before and after a
// call to show that the call sent nothing to the driver.
size_t vb_requests() { return events("ioctl /dev/vb").size(); }

// Goes through the whole life of a private pool: create, map, take a block, translate its address,
// share data both ways, then undo each step in reverse order.
TEST_F(VbTest, PrivatePoolEndToEnd)
{
    u32 pool = DU_DUZ_VB_CreatePool(8192, 4, nullptr);
    ASSERT_LT(pool, VB_MAX_POOLS);
    ASSERT_EQ(0, DU_DUZ_VB_MmapPool(pool));
    u32 handle = DU_DUZ_VB_GetBlock(pool, 0, nullptr);
    ASSERT_NE(VB_INVALID_HANDLE, handle);
    u32 phys = DU_DUZ_VB_Handle2PhysAddr(handle);
    // Zero is what Handle2PhysAddr answers for a failed handle (see
    // IdentifierCallsAnswerInvalidOnEveryFailure), so a non-zero value shows the block was
    // granted.
    ASSERT_NE(0u, phys);
    EXPECT_EQ(pool, DU_DUZ_VB_Handle2PoolId(handle));

    void *user = nullptr;
    // The user address is found from the pool and the physical address, so the pool has to be
    // mapped first.
    ASSERT_EQ(0, DU_DUZ_VB_GetBlkVirAddr(pool, phys, &user));
    const char text[] = "through the user address";
    memcpy(user, text, sizeof text);
    // sim::phys gives the board's view of the same memory, so bytes written through the user
    // address must show up there.
    EXPECT_EQ(0, memcmp(sim::phys(phys), text, sizeof text));
    // And the other way: what the board writes, the process reads.
    sim::phys_write32(phys + 4096, 0xCAFEF00D);
    // Offset 4096 is still inside the 8192-byte block.
    EXPECT_EQ(0xCAFEF00Du, *reinterpret_cast<u32 *>(static_cast<u8 *>(user) + 4096));

    // The block is released before the unmap and the destroy, because both are refused while a
    // block is held, as the next two tests show.
    EXPECT_EQ(0, DU_DUZ_VB_ReleaseBlock(handle));
    EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool));
    EXPECT_EQ(0, DU_DUZ_VB_DestroyPool(pool));
    // Once the pool is destroyed, its old handle no longer resolves to a pool.
    EXPECT_EQ(VB_INVALID_POOLID, DU_DUZ_VB_Handle2PoolId(handle));
}

// A pool of two 100-byte blocks: a third request fails, destroy is refused while blocks are out, a
// second release fails, and a freed block can be taken again.
TEST_F(VbTest, BlocksOfAPoolRunOut)
{
    u32 pool = DU_DUZ_VB_CreatePool(100, 2, "");
    u32 a = DU_DUZ_VB_GetBlock(pool, 0, nullptr), b = DU_DUZ_VB_GetBlock(pool, 0, nullptr);
    ASSERT_NE(VB_INVALID_HANDLE, a);
    ASSERT_NE(VB_INVALID_HANDLE, b);
    // Two blocks of the same pool never share a physical address.
    EXPECT_NE(DU_DUZ_VB_Handle2PhysAddr(a), DU_DUZ_VB_Handle2PhysAddr(b));
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(pool, 0, nullptr));
    // Both a and b are still held at this point.
    EXPECT_EQ((s32)0xA0018012, DU_DUZ_VB_DestroyPool(pool)) << "blocks in use";
    EXPECT_EQ(0, DU_DUZ_VB_ReleaseBlock(a));
    EXPECT_NE(0, DU_DUZ_VB_ReleaseBlock(a)) << "released twice";
    // After a is returned, one block is free again, so this request succeeds. This block and b are
    // still held when the test ends.
    EXPECT_NE(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(pool, 0, nullptr));
}

// A repeated map or unmap still returns 0, but it prints a message on stderr and keeps the
// existing mapping.
TEST_F(VbTest, MappingTwiceAndUnmappingUnmappedAreHarmless)
{
    u32 pool = DU_DUZ_VB_CreatePool(4096, 2, nullptr);
    ASSERT_EQ(0, DU_DUZ_VB_MmapPool(pool));
    void *first = s_stVbCtx.astPool[pool].pPoolVirAddr;
    std::string err = capture_stderr([&] { EXPECT_EQ(0, DU_DUZ_VB_MmapPool(pool)); });
    EXPECT_EQ("Pool " + std::to_string(pool) + " has mapped!\n", err);
    // The second map leaves the first user address in place.
    EXPECT_EQ(first, s_stVbCtx.astPool[pool].pPoolVirAddr);
    EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool));
    err = capture_stderr([&] { EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool)); });
    EXPECT_EQ("Pool " + std::to_string(pool) + " hasn't mapped!\n", err);
    // Once the pool is unmapped, translation is refused with the same message, because it needs a
    // live mapping.
    err = capture_stderr([&] {
        void *user;
        EXPECT_EQ((s32)0xA0018010, DU_DUZ_VB_GetBlkVirAddr(pool, 0, &user));
    });
    EXPECT_EQ("Pool " + std::to_string(pool) + " hasn't mapped!\n", err);
}

// Unmapping is refused while anyone holds a block of the pool, whether that is this process or a
// driver reference made through sim.
TEST_F(VbTest, PoolInUseStaysMapped)
{
    u32 pool = DU_DUZ_VB_CreatePool(4096, 2, nullptr);
    ASSERT_EQ(0, DU_DUZ_VB_MmapPool(pool));
    u32 handle = DU_DUZ_VB_GetBlock(pool, 0, nullptr);
    std::string err = capture_stderr([&] { EXPECT_EQ((s32)0xA0018012, DU_DUZ_VB_MunmapPool(pool)); });
    EXPECT_EQ("Vb pool " + std::to_string(pool) + "  is used by some modules!\n", err);
    EXPECT_EQ(DU_TRUE, s_stVbCtx.astPool[pool].bMapped);
    // A second user of the block (a driver passing it on) keeps it in use.
    ASSERT_TRUE(sim::vb_ref_block(handle));
    EXPECT_EQ(0, DU_DUZ_VB_ReleaseBlock(handle));
    capture_stderr([&] { EXPECT_EQ((s32)0xA0018012, DU_DUZ_VB_MunmapPool(pool)); });
    ASSERT_TRUE(sim::vb_release_block(handle));
    EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool));
    EXPECT_EQ(DU_FALSE, s_stVbCtx.astPool[pool].bMapped);
}

// A pool request the driver keeps refusing is named once a run for each pool,
// beside the caller's own words at each refusal.
TEST_F(VbTest, ALastingRefusalIsNamedOnceForEachPool)
{
    // Each case gives the request the simulated driver refuses, whether the pools must be mapped
    // first (unmapping needs a mapping), the call that sends the request, and the caller's message
    // for each refusal.
    struct Case {
        unsigned long refused;
        bool mapped;                      // the pools are mapped before the refusals
        std::function<s32(u32)> ask;
        std::function<std::string(u32)> caller; // "" : the caller says nothing
        const char *name;
    } cases[] = {
        {VB_GET_POOL_INFO, false, [](u32 p) { return DU_DUZ_VB_MmapPool(p); },
         [](u32 p) { return "Get vb pool " + std::to_string(p) + "'s info failed!\n"; }, "VB_GET_POOL_INFO"},
        {VB_QUERY_POOL_USED, true, [](u32 p) { return DU_DUZ_VB_MunmapPool(p); },
         [](u32 p) { return "Query vb pool " + std::to_string(p) + " used stat failed!\n"; }, "VB_QUERY_POOL_USED"},
        {VB_GET_BLOCK, false, [](u32 p) { return (s32)(DU_DUZ_VB_GetBlock(p, 0, nullptr) == VB_INVALID_HANDLE); },
         [](u32) { return std::string(); }, "VB_GET_BLOCK"},
    };
    // The refusal is set in the board configuration, so each case restarts the board with its own
    // fail_from line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = "fail_from = " + std::to_string(c.refused) + " 1\n";
        SetUp();
        // Both pools must be created even under the refusal, so pool creation must not depend on
        // the refused request.
        const u32 pools[] = {DU_DUZ_VB_CreatePool(4096, 2, nullptr), DU_DUZ_VB_CreatePool(4096, 2, nullptr)};
        std::string expected;
        for (u32 p : pools) {
            ASSERT_NE(VB_INVALID_POOLID, p);
            if (c.mapped) {
                ASSERT_EQ(0, DU_DUZ_VB_MmapPool(p));
            }
        }
        // There are three rounds over two pools. The driver names the refusal only in round 0 for
        // each pool, while the caller's message comes every round. For the first two cases that
        // gives 2 named lines plus 6 caller lines; VB_GET_BLOCK gives only the 2 named lines.
        const std::string err = capture_stderr([&] {
            for (int i = 0; i < 3; i++)
                for (u32 p : pools) {
                    EXPECT_NE(0, c.ask(p));
                    if (i == 0)
                        expected += "vb: pool " + std::to_string(p) + " " + c.name + " refused (0xffffffff)\n";
                    // In the VB_GET_BLOCK case this adds an empty string, since that caller prints
                    // nothing.
                    expected += c.caller(p);
                }
        });
        EXPECT_EQ(expected, err);
    }
}

// Translation accepts the first and last byte of the mapped pool. It refuses one byte on either
// side and leaves the output pointer untouched.
TEST_F(VbTest, TranslationStaysInsideThePool)
{
    u32 pool = DU_DUZ_VB_CreatePool(4096, 2, nullptr);
    ASSERT_EQ(0, DU_DUZ_VB_MmapPool(pool));
    // The reference reads the pool's mapping fields straight from s_stVbCtx, where
    // DU_DUZ_VB_MmapPool recorded them.
    const VB_POOL_MAP_S &map = s_stVbCtx.astPool[pool];
    void *user = nullptr;
    ASSERT_EQ(0, DU_DUZ_VB_GetBlkVirAddr(pool, map.u32PoolPhyAddr, &user));
    EXPECT_EQ(map.pPoolVirAddr, user);
    // For a pool at P of size S, P+S-1 is the last byte inside it and P+S, tested below, is the
    // first byte past it.
    ASSERT_EQ(0, DU_DUZ_VB_GetBlkVirAddr(pool, map.u32PoolPhyAddr + map.u32PoolSize - 1, &user));
    struct Case {
        const char *name;
        u32 phys;
    } outside[] = {{"below", map.u32PoolPhyAddr - 1}, {"past the end", map.u32PoolPhyAddr + map.u32PoolSize}};
    for (auto &c : outside) {
        SCOPED_TRACE(c.name);
        void *out = nullptr;
        capture_stderr([&] { EXPECT_EQ((s32)0xA0018003, DU_DUZ_VB_GetBlkVirAddr(pool, c.phys, &out)); });
        // After a refusal, the output pointer still holds the nullptr it was given.
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool));
}

// Covers common pools: the configuration round trip, Init laying out the pools, choosing a pool by
// size, refusals while pools are laid out or blocks are held, and a restart.
TEST_F(VbTest, CommonPoolsFromTheConfiguration)
{
    // Pool 0 holds three blocks of 100000 bytes and pool 1 holds one block of 2000 bytes.
    VB_CONF_REC_S conf = one_pool(100000, 3);
    conf.astCommPool[1].u32BlockSize = 2000;
    conf.astCommPool[1].u32BlockCnt = 1;
    ASSERT_EQ(0, DU_DUZ_VB_SetConf(&conf));
    VB_CONF_REC_S got = {};
    ASSERT_EQ(0, DU_DUZ_VB_GetConf(&got));
    EXPECT_EQ(0, memcmp(&conf, &got, sizeof got));
    ASSERT_EQ(0, DU_DUZ_VB_Init());

    // The smallest pool that holds the size serves it, then the next.
    u32 small = DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 1500, nullptr);
    // For 1500 bytes, the first request took the single 2000-byte block, so this one falls to the
    // 100000-byte pool.
    u32 big = DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 1500, nullptr);
    ASSERT_NE(VB_INVALID_HANDLE, small);
    ASSERT_NE(VB_INVALID_HANDLE, big);
    EXPECT_NE(DU_DUZ_VB_Handle2PoolId(small), DU_DUZ_VB_Handle2PoolId(big));
    // 200000 bytes is larger than the blocks of either pool.
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 200000, nullptr)) << "too big";
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 10, "other")) << "no such zone";

    // The configuration cannot change while the common pools are laid out; it can only change
    // after Exit.
    EXPECT_EQ((s32)0xA0018009, DU_DUZ_VB_SetConf(&conf)) << "pools are laid out";
    EXPECT_EQ((s32)0xA0018012, DU_DUZ_VB_Exit()) << "common blocks in use";
    EXPECT_EQ(0, DU_DUZ_VB_ReleaseBlock(small));
    EXPECT_EQ(0, DU_DUZ_VB_ReleaseBlock(big));
    EXPECT_EQ(0, DU_DUZ_VB_Exit());
    // Exit removed the common pools, so even a 10-byte request finds no pool.
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 10, nullptr)) << "no common pools now";
    // The engine's restart: exit, configure, init again.
    ASSERT_EQ(0, DU_DUZ_VB_SetConf(&conf));
    ASSERT_EQ(0, DU_DUZ_VB_Init());
    EXPECT_NE(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 10, nullptr));
}

// Init refuses to run unless a configuration was set first.
TEST_F(VbTest, InitWithoutAConfigurationIsRefused) { EXPECT_EQ((s32)0xA0018007, DU_DUZ_VB_Init()); }

// A pool's name is checked only when that pool has blocks. A name with no terminator is refused by
// both SetConf and SetModPoolConf before any driver request.
TEST_F(VbTest, ConfigurationNamesAreCheckedOnPoolsInUse)
{
    // A fifth pool without blocks may carry any name.
    VB_CONF_REC_S conf = one_pool(1024, 2);
    conf.astCommPool[4].u32BlockSize = 1024;
    // 15 bytes of 'n' leave the zeroed 16th byte as the terminator, and this pool has no blocks
    // anyway.
    memset(conf.astCommPool[4].szMmzName, 'n', 15);
    EXPECT_EQ(0, DU_DUZ_VB_SetConf(&conf));

    conf.astCommPool[4].u32BlockCnt = 1;
    // Pool 4 now has a block, so its name is checked.
    memset(conf.astCommPool[4].szMmzName, 'n', 16); // no terminator in 16 bytes
    size_t before = vb_requests();
    std::string out = capture_stdout([&] { EXPECT_EQ((s32)0xA0018003, DU_DUZ_VB_SetConf(&conf)); });
    // Only the start of the printed message is checked.
    EXPECT_EQ(0u, out.find("mmz name len:"));
    out = capture_stdout([&] { EXPECT_EQ((s32)0xA0018003, DU_DUZ_VB_SetModPoolConf(2, &conf)); });
    EXPECT_EQ(0u, out.find("mmz name len:"));
    EXPECT_EQ(before, vb_requests());
}

// CreatePool and GetBlock report failure only through their invalid identifiers. Over-long names
// are refused locally, while other failures come back from the driver.
TEST_F(VbTest, IdentifierCallsAnswerInvalidOnEveryFailure)
{
    size_t before = vb_requests();
    std::string out = capture_stdout([] {
        // A 16-character name leaves no room for the terminator, as in the 16-byte case of
        // ConfigurationNamesAreCheckedOnPoolsInUse.
        EXPECT_EQ(VB_INVALID_POOLID, DU_DUZ_VB_CreatePool(100, 1, "0123456789abcdef"));
        EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 100, "0123456789abcdef"));
    });
    EXPECT_EQ("mmz name len:16,it's too long\nmmz name len:16,it's too long\n", out);
    EXPECT_EQ(before, vb_requests());
    // A size of 0 passes the local checks, reaches the driver and is refused there.
    EXPECT_EQ(VB_INVALID_POOLID, DU_DUZ_VB_CreatePool(0, 1, nullptr)) << "refused by the driver";
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(77, 0, nullptr)) << "no such pool";
    EXPECT_EQ(0u, DU_DUZ_VB_Handle2PhysAddr(0x00050003)) << "a failed request is no address";
    EXPECT_EQ(VB_INVALID_POOLID, DU_DUZ_VB_Handle2PoolId(0x00050003));
}

// Each case passes a null pointer or an out-of-range id and gives the expected code and stderr
// text. The null-pointer cases print nothing.
TEST_F(VbTest, ArgumentChecksRefuseBeforeAnyRequest)
{
    VB_CONF_REC_S conf = {};
    void *user;
    struct Case {
        const char *name;
        std::function<s32()> call;
        s32 code;
        const char *err;
    } cases[] = {
        {"SetConf null", [] { return DU_DUZ_VB_SetConf(nullptr); }, (s32)0xA0018006, ""},
        {"GetConf null", [] { return DU_DUZ_VB_GetConf(nullptr); }, (s32)0xA0018006, ""},
        {"GetModPoolConf null", [] { return DU_DUZ_VB_GetModPoolConf(0, nullptr); }, (s32)0xA0018006, ""},
        {"SetModPoolConf null", [] { return DU_DUZ_VB_SetModPoolConf(0, nullptr); }, (s32)0xA0018006, ""},
        {"SetSupplementConf null", [] { return DU_DUZ_VB_SetSupplementConf(nullptr); }, (s32)0xA0018006, ""},
        {"GetSupplementConf null", [] { return DU_DUZ_VB_GetSupplementConf(nullptr); }, (s32)0xA0018006, ""},
        {"GetSupplementAddr null", [] { return DU_DUZ_VB_GetSupplementAddr(0, nullptr); }, (s32)0xA0018006, ""},
        {"GetBlkVirAddr null", [] { return DU_DUZ_VB_GetBlkVirAddr(0, 0, nullptr); }, (s32)0xA0018006, ""},
        {"MmapPool 256", [] { return DU_DUZ_VB_MmapPool(256); }, (s32)0xA0018003, "Illegal poolid 256!\n"},
        {"MunmapPool 256", [] { return DU_DUZ_VB_MunmapPool(256); }, (s32)0xA0018003, "Illegal poolid 256!\n"},
        {"GetBlkVirAddr 256", [&] { return DU_DUZ_VB_GetBlkVirAddr(256, 0, &user); }, (s32)0xA0018003,
         "Illegal poolid 256!\n"},
        {"InitModCommPool 23", [] { return DU_DUZ_VB_InitModCommPool(23); }, (s32)0xA0018003,
         "Illegal user id 23!\n"},
        {"ExitModCommPool 23", [] { return DU_DUZ_VB_ExitModCommPool(23); }, (s32)0xA0018003,
         "Illegal user id 23!\n"},
        {"GetModPoolConf 23", [&] { return DU_DUZ_VB_GetModPoolConf(23, &conf); }, (s32)0xA0018003,
         "Illegal user id 23!\n"},
        {"SetModPoolConf 23", [&] { return DU_DUZ_VB_SetModPoolConf(23, &conf); }, (s32)0xA0018003,
         "Illegal user id 23!\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = vb_requests();
        s32 ret = 0;
        // The return value is stored from inside the lambda, because capture_stderr hands back
        // only the captured text.
        std::string err = capture_stderr([&] { ret = c.call(); });
        EXPECT_EQ(c.code, ret);
        EXPECT_EQ(c.err, err);
        EXPECT_EQ(before, vb_requests());
    }
}

// The module common-pool configuration for user 5 round-trips. Changing it is refused while that
// module's pools are initialised and allowed again after they exit.
TEST_F(VbTest, ModuleCommonPools)
{
    VB_CONF_REC_S conf = one_pool(512, 4), got = {};
    ASSERT_EQ(0, DU_DUZ_VB_SetModPoolConf(5, &conf));
    ASSERT_EQ(0, DU_DUZ_VB_GetModPoolConf(5, &got));
    EXPECT_EQ(0, memcmp(&conf, &got, sizeof got));
    ASSERT_EQ(0, DU_DUZ_VB_InitModCommPool(5));
    // mpi_status builds the expected code from the module id and the error.
    EXPECT_EQ(mpi_status(DU_ID_VB, ERR_NOT_PERM), DU_DUZ_VB_SetModPoolConf(5, &conf));
    EXPECT_EQ(0, DU_DUZ_VB_ExitModCommPool(5));
    EXPECT_EQ(0, DU_DUZ_VB_SetModPoolConf(5, &conf));
}

// The supplement mask is set before the common pools are laid out. Each common block then gets its
// own supplement addresses.
TEST_F(VbTest, SupplementAreasOfCommonBlocks)
{
    u32 mask = VB_SUPPLEMENT_JPEG_MASK | VB_SUPPLEMENT_ISPINFO_MASK, got = 0;
    ASSERT_EQ(0, DU_DUZ_VB_SetSupplementConf(&mask));
    ASSERT_EQ(0, DU_DUZ_VB_GetSupplementConf(&got));
    EXPECT_EQ(mask, got);
    VB_CONF_REC_S conf = one_pool(4096, 2);
    ASSERT_EQ(0, DU_DUZ_VB_SetConf(&conf));
    ASSERT_EQ(0, DU_DUZ_VB_Init());
    u32 a = DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 4096, nullptr), b = DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 4096, nullptr);
    VB_SUPPLEMENT_ADDR_S sa = {}, sb = {};
    ASSERT_EQ(0, DU_DUZ_VB_GetSupplementAddr(a, &sa));
    ASSERT_EQ(0, DU_DUZ_VB_GetSupplementAddr(b, &sb));
    EXPECT_NE(0u, sa.u32JpegDcfPhyAddr);
    EXPECT_NE(0u, sa.u32IspInfoPhyAddr);
    EXPECT_NE(sa.u32JpegDcfPhyAddr, sb.u32JpegDcfPhyAddr);
    // The returns of these releases are not checked.
    DU_DUZ_VB_ReleaseBlock(a);
    DU_DUZ_VB_ReleaseBlock(b);
}

// The driver side (sim::vb_*) and the process draw from the same pools. Once the driver takes the
// only 8192-byte block, the process gets none.
TEST_F(VbTest, DriversTakeBlocksOfTheSamePools)
{
    VB_CONF_REC_S conf = one_pool(8192, 1);
    ASSERT_EQ(0, DU_DUZ_VB_SetConf(&conf));
    ASSERT_EQ(0, DU_DUZ_VB_Init());
    u32 handle = sim::vb_get_block(VB_INVALID_POOLID, 8000, nullptr);
    ASSERT_NE(VB_INVALID_HANDLE, handle);
    EXPECT_EQ(VB_INVALID_HANDLE, DU_DUZ_VB_GetBlock(VB_INVALID_POOLID, 8000, nullptr)) << "the driver holds it";
    EXPECT_EQ(DU_DUZ_VB_Handle2PhysAddr(handle), sim::vb_block_phys(handle));
    EXPECT_EQ(DU_DUZ_VB_Handle2PoolId(handle), sim::vb_block_pool(handle));
    EXPECT_TRUE(sim::vb_release_block(handle));
    // Once released, the driver-side handle no longer resolves to a physical address.
    EXPECT_EQ(0u, sim::vb_block_phys(handle));

    // A pool the driver creates can be mapped and unmapped by the process like its own.
    u32 pool = sim::vb_create_pool(8192, 10, nullptr);
    ASSERT_NE(VB_INVALID_POOLID, pool);
    ASSERT_EQ(0, DU_DUZ_VB_MmapPool(pool));
    EXPECT_EQ(0, DU_DUZ_VB_MunmapPool(pool));
    EXPECT_TRUE(sim::vb_destroy_pool(pool));
}

} // namespace
