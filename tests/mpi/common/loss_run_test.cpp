// Losses told at the first, then a line a second at most, the wait
// doubling to ten seconds while they go on: which losses a line is due at,
// what each line counts, and the totals, for losses at given clock times.
#include "mpi/common/loss_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t kSecond = 1000000;

struct Loss {
    uint64_t n;   // lost now; 0: a frame went through
    uint64_t at;  // the clock, us
    uint64_t told; // what the line due now counts; 0: no line
};

struct Case {
    const char *name;
    std::vector<Loss> losses;
    uint64_t untold_at_end, total;
};

const Case kCases[] = {
    {"one loss: told at once", {{3, 0, 3}}, 0, 3},
    {"many in a second: the first at once, the rest at the end",
     {{1, 0, 1}, {2, 100000, 0}, {1, 500000, 0}, {4, kSecond - 1, 0}},
     7, 8},
    {"a second after the line before: the next loss tells all since",
     {{1, 0, 1}, {2, 300000, 0}, {5, kSecond, 7}, {1, kSecond + 10, 0}},
     1, 9},
    {"losses waiting a second are told when a frame goes through",
     {{1, 0, 1}, {2, 400000, 0}, {0, 900000, 0}, {0, 1400000, 2}, {0, 5 * kSecond, 0}},
     0, 3},
    {"a first loss long after the start is told at once", {{0, 7 * kSecond, 0}, {2, 9 * kSecond, 2}}, 0, 2},
    {"a loss every 0.6 s: the wait doubles after each line",
     {{1, 0, 1}, {1, 600000, 0}, {1, 1200000, 2}, {1, 1800000, 0}, {1, 2400000, 0}, {1, 3000000, 0},
      {1, 3600000, 4}, {1, 4200000, 0}},
     1, 8},
    {"losses going on for a minute: the wait is ten seconds at most",
     {{1, 0, 1}, {1, kSecond, 1}, {1, 3 * kSecond, 1}, {1, 7 * kSecond, 1}, {1, 15 * kSecond, 1},
      {1, 24 * kSecond, 0}, {1, 25 * kSecond, 2}, {1, 35 * kSecond, 1}, {1, 45 * kSecond, 1}},
     0, 9},
};

TEST(LossTally, TellsTheFirstAtOnceThenALineASecondAtMost)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        LossTally t;
        for (size_t i = 0; i < c.losses.size(); i++) {
            SCOPED_TRACE(i);
            const Loss &l = c.losses[i];
            const bool due = l.n ? t.lose(l.n, l.at) : t.due(l.at);
            EXPECT_EQ(due, l.told != 0);
            if (due) {
                EXPECT_EQ(t.take_untold(), l.told);
            }
        }
        EXPECT_EQ(t.untold(), c.untold_at_end);
        EXPECT_EQ(t.total(), c.total);
        // After the end's line, a new flow's first loss is told at once.
        t.reset();
        EXPECT_EQ(t.total(), 0u);
        EXPECT_TRUE(t.lose(1, c.losses.back().at));
    }
}

} // namespace
