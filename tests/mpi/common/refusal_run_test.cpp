// Runs of failures: which failure of a sequence is the one to tell, and
// how long each run was when it ends. A run is one call's for one who
// (a channel, a bind word, a line) and no other's: whos that only differ
// above a few bits, or calls that fail by turns, each have their own.
#include "mpi/common/refusal_run.h"
#include "mpi/video/venc/venc_requests.h"
#include "tests/support/board_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One outcome of a call, and what the runs answer.
struct Step {
    uint64_t who;
    unsigned long call;
    bool failed;
    bool told;         // the failure to tell
    uint32_t ended = 0; // a call that worked: the length of the run it ended
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

constexpr unsigned long kGet = VENC_GET_STREAM_CTRL, kQuery = VENC_QUERY_CTRL;

TEST(RefusalRun, EachWhoAndCallHasARunOfItsOwn)
{
    const Case cases[] = {
        {"a lasting failure is told once, again after it worked",
         {{0, kGet, true, true}, {0, kGet, true, false}, {0, kGet, true, false}, {0, kGet, false, false, 3},
          {0, kGet, true, true}}},
        {"a different call failing in the run is told",
         {{1, kQuery, true, true}, {1, kGet, true, true}, {1, kQuery, true, false}, {1, kGet, true, false}}},
        {"channels 0 and 31", {{0, kGet, true, true}, {31, kGet, true, true}, {31, kGet, false, false, 1},
                               {0, kGet, true, false}}},
        {"bind words that differ above bit 5",
         {{1u << 16 | 1, kGet, true, true}, {3, kGet, true, true}, {2u << 16, kGet, true, true}, {4, kGet, true, true},
          {1u << 16 | 1, kGet, true, false}}},
        {"whos past 32 bits", {{1ull << 40, kGet, true, true}, {0, kGet, true, true}, {1ull << 40, kGet, false, false, 1}}},
        {"another who working ends nothing of this one's",
         {{5, kGet, true, true}, {6, kGet, false, false, 0}, {5, kGet, true, false}, {5, kQuery, false, false, 0},
          {5, kGet, false, false, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefusalRun runs;
        int n = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(n++);
            if (s.failed) {
                EXPECT_EQ(s.told, runs.fail(s.who, s.call));
            } else {
                EXPECT_EQ(s.ended, runs.end(s.who, s.call));
                EXPECT_FALSE(runs.active(s.who, s.call));
            }
        }
    }
}

// The units keep runs apart: one unit's run is not another's.
TEST(RefusalRun, TwoUnitsShareNoRun)
{
    RefusalRun venc, vpss;
    EXPECT_TRUE(venc.tell(true, 1, kGet));
    EXPECT_TRUE(vpss.tell(true, 1, kGet));
    EXPECT_FALSE(venc.tell(true, 1, kGet));
    EXPECT_FALSE(vpss.tell(false, 1, kGet));
    EXPECT_FALSE(venc.tell(true, 1, kGet)) << "the other unit's call working ended this one's run";
}

// A thread whose take of a frame is several calls: each call's first failure
// of a run is told, and the whole run's length once a take works, also when
// two calls failed by turns.
TEST(RefusalRun, AWholeThatWorksEndsEveryRunOfItsWho)
{
    RefusalRun runs;
    EXPECT_TRUE(runs.fail(1, kQuery));
    EXPECT_TRUE(runs.fail(1, kGet));
    EXPECT_FALSE(runs.fail(1, kQuery));
    EXPECT_FALSE(runs.fail(1, kGet, 2));
    EXPECT_TRUE(runs.fail(2, kGet));
    EXPECT_EQ(5u, runs.failures(1));
    EXPECT_EQ(5u, runs.end_all(1));
    EXPECT_EQ(0u, runs.failures(1));
    EXPECT_TRUE(runs.any()) << "channel 2's run goes on";
    EXPECT_TRUE(runs.fail(1, kQuery)) << "a new run";
    EXPECT_FALSE(runs.fail(2, kGet));
    runs.reset();
    EXPECT_FALSE(runs.any());
    EXPECT_TRUE(runs.fail(2, kGet)) << "a device opened again: its refusals are new";
}

// The driver's refusal is told by the request's header name on the unit's
// device, once a run for each place; a status of the unit's ends a run as a
// success does and is the caller's to tell.
TEST(RefusalRun, ARefusalIsToldByItsNameOncePerPlace)
{
    struct Told {
        const char *device, *unit;
        RefusalWhere where;
        unsigned long request;
        int ret;
        const char *said; // "": nothing
    } steps[] = {
        {"/dev/venc", "venc", {"chn", 0}, kGet, -1, "venc: chn 0 VENC_GET_STREAM_CTRL refused (0xffffffff)\n"},
        {"/dev/venc", "venc", {"chn", 0}, kGet, -1, ""},
        {"/dev/venc", "venc", {"chn", 31}, kGet, -1, "venc: chn 31 VENC_GET_STREAM_CTRL refused (0xffffffff)\n"},
        {"/dev/venc", "venc", {"chn", 0}, kQuery, -1, "venc: chn 0 VENC_QUERY_CTRL refused (0xffffffff)\n"},
        {"/dev/venc", "venc", {"", -1}, kGet, -1, "venc: VENC_GET_STREAM_CTRL refused (0xffffffff)\n"},
        {"/dev/venc", "venc", {"chn", 0}, kGet, (int)0xA0088005, ""},
        {"/dev/venc", "venc", {"chn", 0}, kGet, -1, "venc: chn 0 VENC_GET_STREAM_CTRL refused (0xffffffff)\n"},
        // A group and each of its channels; a number two drivers share.
        {"/dev/vi", "vi", {"grp", 0}, 0x490E, -1, "vi: grp 0 VI_ENABLE_CHN refused (0xffffffff)\n"},
        {"/dev/vi", "vi", {"grp", 0, 0}, 0x490E, -1, "vi: grp 0 chn 0 VI_ENABLE_CHN refused (0xffffffff)\n"},
        {"/dev/vi", "vi", {"grp", 0, 3}, 0x490E, -1, "vi: grp 0 chn 3 VI_ENABLE_CHN refused (0xffffffff)\n"},
        {"/dev/vi", "vi", {"grp", 0, 3}, 0x490E, -1, ""},
    };
    RefusalRun runs;
    for (const Told &s : steps) {
        SCOPED_TRACE(s.said);
        EXPECT_EQ(s.said,
                  testsupport::capture_stderr([&] { tell_refusal(runs, s.device, s.unit, s.where, s.request, s.ret); }));
    }
}

} // namespace
