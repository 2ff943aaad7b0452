// Battery pulls around the split of one-minute files (as the first file
// closes, and as the next one opens), then in the first second, mid-file
// and during the stop of the same cameras' later recordings: 1080p60 and
// 1080p30, each cut followed by a boot on the same root. A cut
// before the close leaves the first file to be finished from its index, one
// after it leaves that file whole and the next one cut short.
#include "tests/e2e/power_cut_support.h"

using namespace e2e;

namespace {

constexpr int kOneMinuteFiles = 83; // MovieCycletime

// Each camera is a case of its own, so that CTest runs them side by side,
// each within its own guard.
struct SplitCase {
    const char *tag;
    int resolution; // MovieResolution: 0 1080p
    int frame_rate; // MovieFrameRate: 1 60, 2 30
    unsigned seed_offset;
    std::vector<Cut> cuts;
};

void cut_around_a_split(const SplitCase &c)
{
    const unsigned seed = power_cut_seed();
    SCOPED_TRACE("POWER_CUT_SEED=" + std::to_string(seed));
    CutRun run(c.tag, cut_prefs(c.resolution, c.frame_rate, kOneMinuteFiles), seed + c.seed_offset);
    EXPECT_EQ(c.cuts.size(), run_side_by_side({{&run, c.cuts}}));
}

TEST(PowerCut, AroundASplitAndAfterIt1080p60)
{
    cut_around_a_split({"split_1080p60", 0, 1, 2, {Cut::split_open, Cut::first_second, Cut::stop, Cut::mid_file}});
}

TEST(PowerCut, AroundASplitAndAfterIt1080p30)
{
    cut_around_a_split({"split_1080p30", 0, 2, 3, {Cut::split_close, Cut::mid_file, Cut::stop, Cut::first_second}});
}

} // namespace
