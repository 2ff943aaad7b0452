// Rows of requests a unit's driver keeps refusing: each refusal is named
// once for the run, whatever the caller says, and a request the board does
// not refuse names nothing.
#pragma once

#include "mpi/common/mpi_common.h"
#include "tests/support/board_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace videotest {

struct RefusalRow {
    unsigned long refused; // refused from its first call on; 0: none
    std::function<s32()> ask;
    std::string told; // the line naming it ("": nothing named)
};

// Each row on a fresh board (after `fresh`, which closes what the unit keeps
// open) in `root`: asked three times, every answer a failure, `told` printed
// exactly once and no other line of `unit` ("vpss: " ...) or of `node`
// (its device's path) printed.
inline void run_refusal_rows(const std::string &root, const char *unit, const char *node,
                             const std::function<void()> &fresh, const std::vector<RefusalRow> &rows)
{
    // The lines of `text` that start with `part`.
    auto count = [](const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = 0; !part.empty() && at < text.size(); at = text.find('\n', at) + 1) {
            n += text.compare(at, part.size(), part) == 0;
            if (text.find('\n', at) == std::string::npos)
                break;
        }
        return n;
    };
    for (const RefusalRow &row : rows) {
        SCOPED_TRACE(row.told.empty() ? "nothing refused" : row.told);
        fresh();
        testsupport::write_conf(root, row.refused ? "fail_from = " + std::to_string(row.refused) + " 1\n" : "");
        sim::start(root);
        const std::string err = testsupport::capture_stderr([&] {
            for (int i = 0; i < 3; i++)
                EXPECT_NE(0, row.ask()) << i;
        });
        const size_t named = row.told.empty() ? 0 : 1;
        EXPECT_EQ(named, count(err, row.told)) << err;
        EXPECT_EQ(named, count(err, unit) + count(err, std::string(node) + ": ")) << err;
    }
}

} // namespace videotest
