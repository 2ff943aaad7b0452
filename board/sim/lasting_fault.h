// board.conf's lasting failures (`fail_from`, `fail_file_from`): a call
// fails from its K-th occurrence on until the power goes. Each failure is
// told in events.log, but a firmware that asks again and again must not
// flood it: the first failure a line, then at most a line a second, each
// with how many failed in all.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim {

struct LastingFault {
    uint64_t from = 0; // the first call that fails; 0: none armed
    uint64_t failed = 0;
    std::chrono::steady_clock::time_point told{};

    // Whether call `n` fails; `tell` set when this failure gets its line.
    bool strikes(uint64_t n, bool &tell)
    {
        tell = false;
        if (from == 0 || n < from)
            return false;
        const auto now = std::chrono::steady_clock::now();
        tell = failed++ == 0 || now - told >= std::chrono::seconds(1);
        if (tell)
            told = now;
        return true;
    }
};

} // namespace sim
