// A channel's creation that fails after the driver made the channel: the
// driver's channel goes again, nothing stays mapped, and the same creation
// then fails the same way instead of finding the channel there. A destroy
// the driver refuses leaves the channel as it was, also across the unit's
// end and start, until a destroy the driver takes unmaps it.
#include "mpi/video/venc/venc_requests.h"
#include "tests/mpi/video/video_pipeline.h"
#include "tests/support/board_fixture.h"

#include <cinttypes>
#include <sstream>
#include <unistd.h>

using namespace videotest;

namespace {

class VencCreate : public BoardTest {
protected:
    void TearDown() override
    {
        testsupport::capture_stdout([] { DU_DUZ_SYS_Exit(); });
        MPI_VENC_Exit();
    }
};

size_t traced(unsigned long request)
{
    char what[64];
    snprintf(what, sizeof what, "trace ioctl /dev/venc 0x%08lx", request);
    return testsupport::events(what).size();
}

// Whether this process has the board's memory mapped at `at`.
bool maps_board_memory(const void *at)
{
    char start[32];
    snprintf(start, sizeof start, "%" PRIxPTR "-", (uintptr_t)at);
    std::istringstream maps(testsupport::read_file("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);)
        if (line.rfind(start, 0) == 0 && line.find("board-phys") != std::string::npos)
            return true;
    return false;
}

TEST_F(VencCreate, AFailedCreationTakesTheChannelDownAgain)
{
    struct Case {
        const char *name;
        std::string conf;
        bool unmappable; // the mapping descriptor maps nothing
        s32 code;
        const char *err;
        size_t destroys; // of the driver's channel, per creation
        const char *named; // the refused request's line, told at the first creation only ("": none)
    } cases[] = {
        {"the driver refuses the channel", "venc_refuse = " + std::to_string(VENC_CREATE_CHN_CTRL) + "\n", false, -1,
         "", 0, "venc: chn 2 VENC_CREATE_CHN_CTRL refused (0xffffffff)\n"},
        {"the driver keeps the ring's place", "venc_refuse = " + std::to_string(VENC_GET_STRMBUF_INFO_CTRL) + "\n",
         false, -1, "", 1, "venc: chn 2 VENC_GET_STRMBUF_INFO_CTRL refused (0xffffffff)\n"},
        {"the ring cannot be mapped", "", true, DU_ERR_VENC_NOMEM, "mmap err,page addr:", 1, ""},
    };
    const VENC_CHN_ATTR_REC_S attr = video_attr(PT_H264, 640, 360, 30, 1024, 30, 30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::capture_stdout([] { DU_DUZ_SYS_Exit(); });
        MPI_VENC_Exit();
        testsupport::write_conf(root_, "trace = 1\n" + c.conf);
        sim::start(root_);
        ASSERT_EQ(0, DU_DUZ_SYS_Init());
        int pipe_fds[2] = {-1, -1};
        if (c.unmappable) {
            ASSERT_EQ(0, MPI_VENC_Init());
            ASSERT_EQ(0, pipe(pipe_fds));
            s32VencMemFd = pipe_fds[0];
        }
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            s32 ret = 0;
            std::string err = testsupport::capture_stderr([&] { ret = DU_DUZ_VENC_CreateChn(2, &attr); });
            EXPECT_EQ(c.code, ret);
            EXPECT_NE(std::string::npos, err.find(c.err)) << err;
            if (*c.named) {
                EXPECT_EQ(round == 0, err.find(c.named) != std::string::npos) << err;
            }
            EXPECT_EQ(c.destroys * (round + 1), traced(VENC_DESTROY_CHN_CTRL));
            EXPECT_EQ(nullptr, g_stMpiVencChn[2].pMapBase);
            EXPECT_EQ(nullptr, g_stMpiVencChn[2].pStrmBufUserAddr);
        }
        if (c.unmappable) {
            s32VencMemFd = -1;
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
    }
}

// A destroy the driver refuses leaves the channel whole on both sides: the
// driver's code comes back, the ring stays mapped where the driver keeps
// it, and the channel goes on answering.
TEST_F(VencCreate, ARefusedDestroyLeavesTheChannelWhole)
{
    testsupport::write_conf(root_, "venc_refuse = " + std::to_string(VENC_DESTROY_CHN_CTRL) + "\n");
    sim::start(root_);
    ASSERT_EQ(0, DU_DUZ_SYS_Init());
    const VENC_CHN_ATTR_REC_S attr = video_attr(PT_H264, 640, 360, 30, 1024, 30, 30);
    ASSERT_EQ(0, DU_DUZ_VENC_CreateChn(2, &attr));
    const VENC_CHN_CTX_S before = g_stMpiVencChn[2];
    ASSERT_NE(nullptr, before.pStrmBufUserAddr);

    EXPECT_EQ(-1, DU_DUZ_VENC_DestroyChn(2));
    const VENC_CHN_CTX_S &after = g_stMpiVencChn[2];
    EXPECT_EQ(before.pMapBase, after.pMapBase);
    EXPECT_EQ(before.pStrmBufUserAddr, after.pStrmBufUserAddr);
    EXPECT_EQ(before.u32StrmBufPhyAddr, after.u32StrmBufPhyAddr);
    EXPECT_EQ(before.u32StrmBufSize, after.u32StrmBufSize);
    VENC_CHN_STATE_S state;
    EXPECT_EQ(0, DU_DUZ_VENC_Query(2, &state));
}

// The unit's end leaves the driver's channels; its next start must not
// forget the ring of one the driver kept, or nothing unmaps it.
TEST_F(VencCreate, AKeptChannelKeepsItsRingAcrossTheUnitsEndAndStart)
{
    struct Case {
        const char *name;
        void (*end_and_start)();
    } cases[] = {
        {"the platform's end and start",
         [] {
             testsupport::capture_stdout([] { ASSERT_EQ(0, DU_DUZ_SYS_Exit()); });
             ASSERT_EQ(0, DU_DUZ_SYS_Init());
         }},
        {"the unit's end, started again by its next call",
         [] {
             ASSERT_EQ(0, MPI_VENC_Exit());
             VENC_CHN_STATE_S state;
             EXPECT_EQ(0, DU_DUZ_VENC_Query(2, &state));
         }},
    };
    const VENC_CHN_ATTR_REC_S attr = video_attr(PT_H264, 640, 360, 30, 1024, 30, 30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refuse = "venc_refuse = " + std::to_string(VENC_DESTROY_CHN_CTRL) + "\n";
        testsupport::write_conf(root_, refuse);
        sim::start(root_);
        ASSERT_EQ(0, DU_DUZ_SYS_Init());
        ASSERT_EQ(0, DU_DUZ_VENC_CreateChn(2, &attr));
        const VENC_CHN_CTX_S before = g_stMpiVencChn[2];
        ASSERT_NE(nullptr, before.pMapBase);
        EXPECT_EQ(-1, DU_DUZ_VENC_DestroyChn(2));

        c.end_and_start();
        const VENC_CHN_CTX_S &kept = g_stMpiVencChn[2];
        EXPECT_EQ(before.pMapBase, kept.pMapBase);
        EXPECT_EQ(before.pStrmBufUserAddr, kept.pStrmBufUserAddr);
        EXPECT_EQ(before.u32StrmBufPhyAddr, kept.u32StrmBufPhyAddr);
        EXPECT_EQ(before.u32StrmBufKernAddr, kept.u32StrmBufKernAddr);
        EXPECT_EQ(before.u32StrmBufSize, kept.u32StrmBufSize);
        EXPECT_EQ(before.u32MapHalfLen, kept.u32MapHalfLen);

        // The driver takes the destroy again (its knob re-read, nothing
        // else of the board reset): the ring goes from this process too.
        testsupport::write_conf(root_, "");
        sim::read_conf(root_ + "/board.conf");
        EXPECT_EQ(0, DU_DUZ_VENC_DestroyChn(2));
        EXPECT_EQ(nullptr, g_stMpiVencChn[2].pMapBase);
        EXPECT_FALSE(maps_board_memory(before.pMapBase)) << "the ring is still mapped";
        testsupport::capture_stdout([] { DU_DUZ_SYS_Exit(); });
        MPI_VENC_Exit();
    }
}

} // namespace
